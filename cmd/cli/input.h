// Where the console's typed lines come from: each is read once the prompt is shown.
#pragma once

#include <optional>
#include <string_view>

#include "cmd/cli/output.h"
#include "internal/common/line_reader.h"

namespace cli {

inline constexpr std::string_view kPrompt = "> ";

class Input {
 public:
  virtual ~Input() = default;
  // Shows the prompt and reads the next line, valid until the next call; std::nullopt at
  // the end of the input, or once it can no longer be read.
  virtual std::optional<std::string_view> Next(Output& output) = 0;
};

// Through pipes and files: the prompt is written out, then a line is read.
class PipedInput final : public Input {
 public:
  explicit PipedInput(LineReader& reader) : reader_(reader) {}
  std::optional<std::string_view> Next(Output& output) override;

 private:
  LineReader& reader_;
};

}  // namespace cli
