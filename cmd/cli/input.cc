#include "cmd/cli/input.h"

namespace cli {

std::optional<std::string_view> PipedInput::Next(Output& output) {
  output.Write(kPrompt);
  if (!output.Flush()) return std::nullopt;  // nobody can see us any more
  Result<std::optional<std::string_view>> line = reader_.Next();
  if (!line.ok()) return std::nullopt;
  return *line;
}

}  // namespace cli
