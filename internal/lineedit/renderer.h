// Draws the editor's view on a terminal and keeps it up to date, writing only what
// changed: a key at the end of a long line writes that key. A line wider than the window
// wraps as the terminal wraps it; a line taller than the window shows the rows around the
// cursor, scrolled into view as the cursor moves, so that the cursor is always on screen.
// Control characters show in caret notation (^A). Windows of any width work, one column
// included (where a character two columns wide shows as U+FFFD). Pure: it makes the bytes
// to write and assumes they are written; one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/lineedit/editor.h"

namespace cli::lineedit {

struct WindowSize {
  int columns = 80;
  int rows = 24;
  bool operator==(const WindowSize&) const = default;
};

class Renderer {
 public:
  // Takes the screen from what was drawn last to `view`. The first Draw (and the first
  // after Finish, Forget or Resized) starts afresh at the start of the cursor's row.
  std::string Draw(const Editor::View& view, WindowSize size);
  // Leaves the cursor at the start of the row below the line.
  std::string Finish();
  // The screen no longer shows the line (it was cleared, or written over).
  void Forget() { drawn_ = false; }
  // Whether the line is shown, drawn for a window of `size`.
  bool ShownFor(WindowSize size) const {
    return drawn_ && size.columns == columns_ && size.rows == height_;
  }
  bool Shown() const { return drawn_; }

  // The window changed its size to `columns` wide, and the terminal reports its cursor at
  // `row` and `column` (from 1). A terminal that reflows its rows (tmux, VTE, kitty) has
  // wrapped the line again at the new width, the cursor with it; one that does not (xterm,
  // the Linux console) has left the rows where they stood. Where the cursor stands tells
  // which, once it can (what it told is kept); the line's rows are cleared from its
  // first, and the next Draw draws it afresh.
  std::string Resized(int row, int column, int columns);
  // The same with no report: the rows taken to stand where they stood.
  std::string Resized();

 private:
  struct Cell {
    char32_t character;
    std::uint8_t width;
    int row;
    int column;
    bool operator==(const Cell&) const = default;
  };
  struct Spot {
    int row;
    int column;
  };

  // Where the cursor now stands; `column` may be columns_, the wrap pending.
  void moveTo(Spot spot, std::string& out);
  void write(const Cell& cell, std::string& out);
  void scroll(int rows, int height, std::string& out);
  void clearFrom(Spot spot, std::string& out);

  bool drawn_ = false;
  std::optional<bool> reflows_;  // whether the terminal reflows its rows, once known
  int columns_ = 0;              // the window's size when the drawing began
  int height_ = 0;
  int top_ = 0;              // the line's row shown at the top of the drawn rows
  int rows_ = 0;             // rows the drawing takes on screen, up to the window's height
  Spot cursor_{0, 0};        // the terminal's cursor, within those rows
  std::vector<Cell> cells_;  // on screen, within those rows
};

// `items` in columns, as readline lists completions: sorted down the columns, as many
// columns as fit the window with two blanks between them, each row ended by a line feed.
std::string Listing(const std::vector<std::string>& items, int columns);

}  // namespace cli::lineedit
