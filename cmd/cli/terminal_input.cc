/*
 * Joins the line editor to the console's input. Open builds an editor on the terminal and wraps
 * it, Next hands over one typed line at a time, and the editor calls CompleteCommand for its Tab
 * candidates.
 */
#include "cmd/cli/terminal_input.h"

#include "cmd/cli/commands.h"
#include "internal/common/line_reader.h"
#include "internal/lineedit/inputrc.h"

namespace cli {

std::unique_ptr<TerminalInput> TerminalInput::Open(const TerminalEnvironment& environment) {
  std::unique_ptr<lineedit::LineEditor> editor = lineedit::LineEditor::Open({
      .term = environment.term,
      .prompt = kPrompt,
      .longest_line = LineReader::kMaxLine,  // as through a pipe
      .complete = CompleteCommand,
      .settings =
          [&environment] {
            // The environment is captured by reference, so this may run only while the caller's
            // object is alive.
            return lineedit::ReadInputrc({.term = environment.term,
                                          .inputrc = environment.inputrc,
                                          .home = environment.home});
          },
  });
  if (!editor) return nullptr;
  return std::unique_ptr<TerminalInput>(new TerminalInput(std::move(editor)));
}

std::optional<std::string_view> TerminalInput::Next(Output& output) {
  // Output still buffered would otherwise appear after the prompt it belongs before.
  output.Flush();  // the editor draws the prompt itself
  return editor_->Read();
}

std::vector<std::string> CompleteCommand(std::string_view typed) {
  std::vector<std::string> words;
  // For "af 1" there are no candidates, so Tab cannot put a command word where the argument goes.
  if (typed.find(' ') != std::string_view::npos) return words;
  for (const Command& command : kCommands) {
    words.push_back(std::string(command.word) + (command.takes_argument ? " " : ""));
  }
  return words;
}

}  // namespace cli
