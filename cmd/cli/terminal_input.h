// At a terminal: typed lines come from the line editor, which completes the command word.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/cli/input.h"
#include "internal/lineedit/line_editor.h"

namespace cli {

class TerminalInput final : public Input {
 public:
  // An editor on standard input and output; nullptr where it cannot serve (see
  // lineedit::LineEditor::Open), and the caller then reads plainly.
  static std::unique_ptr<TerminalInput> Open(std::string_view term);

  std::optional<std::string_view> Next(Output& output) override;

 private:
  explicit TerminalInput(std::unique_ptr<lineedit::LineEditor> editor)
      : editor_(std::move(editor)) {}

  std::unique_ptr<lineedit::LineEditor> editor_;
};

// What Tab offers for a typed line: the command words, each with the space its argument
// needs, while the line holds no space yet (the editor keeps those the line begins);
// nothing once the word is followed by anything.
std::vector<std::string> CompleteCommand(std::string_view typed);

}  // namespace cli
