// At a terminal: typed lines come from the line editor, which completes the command word
// and takes the user's readline configuration (an inputrc file: read, never written).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/cli/input.h"
#include "internal/lineedit/line_editor.h"

namespace cli {

// The environment's values the editor goes by; none of them the console's own.
struct TerminalEnvironment {
  std::string term;     // TERM: the terminal's type
  std::string inputrc;  // INPUTRC and HOME: where the readline configuration is
  std::string home;
};

class TerminalInput final : public Input {
 public:
  // An editor on standard input and output; nullptr where it cannot serve (see
  // lineedit::LineEditor::Open), and the caller then reads plainly. The inputrc is read
  // only where the editor serves.
  static std::unique_ptr<TerminalInput> Open(const TerminalEnvironment& environment);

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
