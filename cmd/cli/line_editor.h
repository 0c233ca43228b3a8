// Typed lines at a terminal: a line editor with the keys of readline's emacs mode, an
// in-memory history that lasts the whole run (with readline's Ctrl-R search), and Tab
// completion of the command word. Nothing is read from or written to disk. The line sent
// is always the line shown. Signals keep their default meaning; the terminal is put back
// first.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/cli/input.h"
#include "cmd/cli/key_decoder.h"
#include "cmd/cli/typed_line.h"

namespace cli {

class LineEditor final : public Input {
 public:
  // An editor on standard input and output, which must both be terminals; nullptr if it
  // cannot be set up (the caller then reads plainly).
  static std::unique_ptr<LineEditor> Open();

  // A line longer than the line reader's limit ends the input, as it does in a pipe.
  std::optional<std::string_view> Next(Output& output) override;

 private:
  enum class Outcome { kEditing, kEntered, kEnded };
  struct Search {  // Ctrl-R: the text sought, and where it was last found
    std::wstring query;
    std::size_t entry = 0;  // in history_; history_.size() while nothing is found
    bool failed = false;
    TypedLine before;  // the line as it was, for Ctrl-G
  };

  LineEditor();

  Outcome readKeys();
  Outcome dispatch(std::wstring_view key);
  Outcome searchKey(std::wstring_view key);
  void searchFrom(std::size_t newest);
  void complete();
  void browse(int step);
  void accept();

  // Draws the prompt and the line again in place, the cursor where the line has it.
  void render();
  // Leaves the terminal's cursor just past the line's last row, on a fresh line.
  void finishLine();
  void write(std::string_view bytes);
  int columns() const;

  Output screen_{STDOUT_FILENO};  // what the editor draws goes straight out
  termios editing_{};
  KeyDecoder decoder_;
  std::wstring keys_;  // decoded, not yet acted on
  TypedLine line_;
  std::optional<Search> search_;
  std::vector<std::wstring> history_;
  std::size_t browsing_ = 0;    // the history entry shown; history_.size() for the new line
  std::wstring draft_;          // the new line, while an older one is shown
  std::size_t cursor_row_ = 0;  // the terminal cursor's row within the drawn line
  std::string entered_;
};

}  // namespace cli
