// Typed lines at a terminal: a line editor with emacs-style keys, in-memory history that
// lasts the whole run, and Tab completion of the command word. Nothing is read from or
// written to disk. Signals keep their default meaning; the terminal is put back first.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/cli/input.h"

typedef struct editline EditLine;  // NOLINT: as the editor library declares them
typedef struct history History;    // NOLINT

namespace cli {

class LineEditor final : public Input {
 public:
  // An editor on standard input and output, which must both be terminals; nullptr if it
  // cannot be set up (the caller then reads plainly).
  static std::unique_ptr<LineEditor> Open();
  ~LineEditor() override;

  // A line longer than the line reader's limit ends the input, as it does in a pipe.
  std::optional<std::string_view> Next(Output& output) override;

 private:
  LineEditor(EditLine* editor, History* history, std::FILE* diagnostics);
  void bindKeys();
  static void makeTerminalBlocking();
  void remember(std::string_view line);

  EditLine* editor_;
  History* history_;
  std::FILE* diagnostics_;  // the editor's own complaints, which nobody is to see
  std::string line_;
};

}  // namespace cli
