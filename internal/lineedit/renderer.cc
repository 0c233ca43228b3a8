#include "internal/lineedit/renderer.h"

#include <algorithm>
#include <cstdio>

#include "internal/common/utf8.h"
#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

std::string move(int count, char direction) {
  if (count <= 0) return {};
  return count == 1 ? std::string("\x1b[") + direction
                    : "\x1b[" + std::to_string(count) + direction;
}

// The characters that show `c`: itself, or caret notation for a control character (^A,
// ^?), or \u0085 for a C1 control.
void glyphsOf(char32_t c, std::vector<std::pair<char32_t, std::uint8_t>>& glyphs) {
  if (c < 0x20 || c == 0x7F) {
    glyphs.emplace_back(U'^', 1);
    glyphs.emplace_back(c == 0x7F ? U'?' : c + 0x40, 1);
  } else if (unicode::IsControl(c)) {
    char escaped[16];  // room for any value of 32 bits, though a C1 control takes 4 digits
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
    for (const char* e = escaped; *e != '\0'; ++e) glyphs.emplace_back(*e, 1);
  } else {
    glyphs.emplace_back(c, static_cast<std::uint8_t>(unicode::Width(c)));
  }
}

}  // namespace

std::string Renderer::Draw(const Editor::View& view, WindowSize size) {
  const int columns = std::max(size.columns, 1);
  const int height = std::max(size.rows, 1);
  std::string out;
  if (drawn_ && (columns != columns_ || height != height_)) out = Resized();
  if (!drawn_) {
    out += "\r\x1b[J";
    drawn_ = true;
    columns_ = columns;
    height_ = height;
    top_ = 0;
    rows_ = 1;
    cursor_ = {0, 0};
    cells_.clear();
  }

  // Where each glyph lands, as the terminal places it: a wide one that does not fit what is
  // left of a row goes to the next row whole, after a blank written to fill the row.
  std::vector<Cell> laid;
  laid.reserve(view.text.size());
  std::vector<std::pair<char32_t, std::uint8_t>> glyphs;
  Spot at{0, 0};
  Spot cursor{0, 0};
  for (std::size_t i = 0; i <= view.text.size(); ++i) {
    if (i == view.text.size()) {
      cursor = i == view.cursor ? (at.column >= columns ? Spot{at.row + 1, 0} : at) : cursor;
      break;
    }
    glyphs.clear();
    glyphsOf(view.text[i], glyphs);
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
      auto [character, width] = glyphs[g];
      if (width > columns) {  // a wide character in a window of one column: it cannot show
        character = utf8::kReplacement;
        width = 1;
      }
      if (width > 0 && at.column + width > columns) {
        if (at.column < columns) laid.push_back({U' ', 1, at.row, at.column});
        at = {at.row + 1, 0};
      }
      if (g == 0 && i == view.cursor) cursor = at;
      laid.push_back({character, width, at.row, at.column});
      at.column += width;
    }
  }

  // The rows shown: those around the cursor when the line is taller than the window.
  int top = std::clamp(top_, cursor.row - height + 1, cursor.row);
  if (top != top_) scroll(top - top_, height, out);
  std::vector<Cell> shown;
  for (const Cell& cell : laid) {
    if (cell.row >= top && cell.row < top + height) {
      shown.push_back({cell.character, cell.width, cell.row - top, cell.column});
    }
  }

  // What changed: from the first cell that differs to the last, or to the end.
  std::size_t first = 0;
  while (first < shown.size() && first < cells_.size() && shown[first] == cells_[first]) ++first;
  // A combining mark is written with the character it goes with.
  while (first > 0 && ((first < shown.size() && shown[first].width == 0) ||
                       (first < cells_.size() && cells_[first].width == 0))) {
    --first;
  }
  std::size_t last = shown.size(), old_last = cells_.size();
  while (last > first && old_last > first && shown[last - 1] == cells_[old_last - 1]) {
    --last;
    --old_last;
  }
  while (last < shown.size() && shown[last].width == 0) ++last;
  if (first < last) moveTo({shown[first].row, shown[first].column}, out);
  for (std::size_t i = first; i < last; ++i) write(shown[i], out);
  if (last == shown.size()) {
    const auto end = [&](const std::vector<Cell>& cells) {
      return cells.empty() ? Spot{0, 0}
                           : Spot{cells.back().row, cells.back().column + cells.back().width};
    };
    const Spot new_end = end(shown), old_end = end(cells_);
    if (old_end.row > new_end.row ||
        (old_end.row == new_end.row && old_end.column > new_end.column)) {
      clearFrom(new_end, out);
    }
  }
  cells_ = std::move(shown);
  top_ = top;
  moveTo({cursor.row - top, cursor.column}, out);
  return out;
}

std::string Renderer::Finish() {
  std::string out;
  if (!drawn_) return out;
  const int last_row = cells_.empty() ? 0 : cells_.back().row;
  // A cursor below the last row stands on a fresh row already (the line filled its row).
  if (cursor_.row <= last_row) {
    out += move(last_row - cursor_.row, 'B');
    out += '\n';
  }
  drawn_ = false;
  return out;
}

std::string Renderer::Resized(int row, int column, int columns) {
  if (!drawn_) return {};
  columns = std::max(columns, 1);
  int above = cursor_.row;  // the line's rows above the cursor, as drawn
  if (top_ == 0) {          // the line's first row is on screen: it starts the terminal's line
    // Where the cursor stands if the line was wrapped again: after as many cells as it
    // had before it, or at the end of a row with the wrap pending.
    const int before = cursor_.row * columns_ + cursor_.column;
    const bool pending = before > 0 && before % columns == 0 && column - 1 == columns - 1;
    const bool reflowed = column - 1 == before % columns || pending;
    const bool kept = column - 1 == std::min({cursor_.column, columns_ - 1, columns - 1});
    if (reflowed != kept) reflows_ = reflowed;
    if (reflows_.value_or(false)) above = before / columns - (pending ? 1 : 0);
  }
  above = std::clamp(above, 0, row - 1);
  drawn_ = false;
  return move(above, 'A') + "\r\x1b[J";
}

std::string Renderer::Resized() {
  std::string out;
  if (drawn_) out = move(cursor_.row, 'A') + "\r\x1b[J";
  drawn_ = false;
  return out;
}

void Renderer::moveTo(Spot spot, std::string& out) {
  if (cursor_.column >= columns_ && spot.row == cursor_.row + 1 && spot.row == rows_) {
    // To the row the line goes on to: a blank written wraps there as text does, so the
    // terminal keeps the line one line (a line feed would end it, for a terminal that
    // wraps its lines again on a resize).
    out += " \r";
    cursor_ = {spot.row, 0};
    rows_ = spot.row + 1;
  }
  if (cursor_.column >= columns_) {  // past the last column, the wrap pending
    out += '\r';
    cursor_.column = 0;
  }
  if (spot.row > cursor_.row) {
    const int existing = std::min(spot.row, rows_ - 1) - cursor_.row;
    out += move(existing, 'B');
    if (spot.row > rows_ - 1) {  // rows the line has not taken yet: line feeds make them
      out.append(static_cast<std::size_t>(spot.row - std::max(cursor_.row, rows_ - 1)), '\n');
      cursor_.column = 0;
      rows_ = spot.row + 1;
    }
  } else {
    out += move(cursor_.row - spot.row, 'A');
  }
  cursor_.row = spot.row;
  if (spot.column == cursor_.column) return;
  if (spot.column == 0) {
    out += '\r';
  } else if (spot.column > cursor_.column) {
    out += move(spot.column - cursor_.column, 'C');
  } else {
    out += move(cursor_.column - spot.column, 'D');
  }
  cursor_.column = spot.column;
}

void Renderer::write(const Cell& cell, std::string& out) {
  utf8::Append(out, cell.character);
  if (cell.width == 0) return;
  cursor_ = {cell.row, cell.column + cell.width};
  rows_ = std::max(rows_, cell.row + 1);
}

void Renderer::scroll(int rows, int height, std::string& out) {
  const auto shift = [&](int by) {
    std::vector<Cell> kept;
    for (Cell cell : cells_) {
      cell.row += by;
      if (cell.row >= 0 && cell.row < height) kept.push_back(cell);
    }
    cells_ = std::move(kept);
  };
  // A drawing as tall as the window fills it from top to bottom: the terminal can scroll
  // what it shows by a line feed at the bottom row, or a reverse index at the top row.
  if (rows_ == height && rows > 0 && rows < height) {
    moveTo({height - 1, 0}, out);
    out.append(static_cast<std::size_t>(rows), '\n');
    shift(-rows);
  } else if (rows_ == height && rows < 0 && -rows < height) {
    moveTo({0, 0}, out);
    for (int i = 0; i < -rows; ++i) out += "\x1bM";
    shift(-rows);
  } else {
    moveTo({0, 0}, out);
    out += "\x1b[J";
    cells_.clear();
  }
}

void Renderer::clearFrom(Spot spot, std::string& out) {
  if (spot.column >= columns_) {  // the row is full: clear the rows below it
    if (spot.row + 1 >= rows_) return;
    spot = {spot.row + 1, 0};
  }
  moveTo(spot, out);
  out += "\x1b[J";
}

std::string Listing(const std::vector<std::string>& items, int columns) {
  std::vector<std::size_t> widths;
  std::size_t widest = 0;
  for (const std::string& item : items) {
    std::size_t width = 0;
    for (const char32_t c : unicode::FromUtf8(item)) {
      width += static_cast<std::size_t>(unicode::Width(c));
    }
    widths.push_back(width);
    widest = std::max(widest, width);
  }
  const std::size_t column = widest + 2;
  const std::size_t window = static_cast<std::size_t>(std::max(columns, 1));
  std::size_t across = std::max<std::size_t>(window / column, 1);
  // A row that would fill the window exactly wraps on some terminals: readline keeps one
  // column fewer.
  if (across > 1 && across * column == window) --across;
  const std::size_t rows = (items.size() + across - 1) / across;
  std::string out;
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t at = row; at < items.size(); at += rows) {
      out += items[at];
      if (at + rows < items.size()) out.append(column - widths[at], ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace cli::lineedit
