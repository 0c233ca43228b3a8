#include "cmd/cli/terminal_input.h"

#include "cmd/cli/commands.h"
#include "internal/common/line_reader.h"

namespace cli {

std::unique_ptr<TerminalInput> TerminalInput::Open(std::string_view term) {
  std::unique_ptr<lineedit::LineEditor> editor = lineedit::LineEditor::Open({
      .term = term,
      .prompt = kPrompt,
      .longest_line = LineReader::kMaxLine,  // as through a pipe
      .complete = CompleteCommand,
  });
  if (!editor) return nullptr;
  return std::unique_ptr<TerminalInput>(new TerminalInput(std::move(editor)));
}

std::optional<std::string_view> TerminalInput::Next(Output& output) {
  output.Flush();  // the editor draws the prompt itself
  return editor_->Read();
}

std::vector<std::string> CompleteCommand(std::string_view typed) {
  std::vector<std::string> words;
  if (typed.find(' ') != std::string_view::npos) return words;
  for (const Command& command : kCommands) {
    words.push_back(std::string(command.word) + (command.takes_argument ? " " : ""));
  }
  return words;
}

}  // namespace cli
