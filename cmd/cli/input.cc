#include "cmd/cli/input.h"

namespace cli {

std::optional<std::string_view> PipedInput::Next(Output& output) {
  output.Write(kPrompt);
  output.Flush();  // even if nobody can see it, what was typed still runs
  Result<std::optional<std::string_view>> line = reader_.Next();
  if (!line.ok()) return std::nullopt;
  return *line;
}

}  // namespace cli
