// The command language's pure parts: the command list, frequency parsing, request ids
// and the text printed for each reply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cmd/cli/output.h"
#include "internal/link/client.h"

namespace cli {

// The command list, six lines, each ending in a line feed.
extern const std::string_view kHelpText;

// A frequency in MHz: decimal digits only, 0 to 4294967295.
std::optional<std::uint32_t> ParseFrequency(std::string_view text);

// A request id held without touching the heap.
class RequestID {
 public:
  std::string_view text() const { return {digits_.data(), size_}; }

 private:
  friend RequestID requestID();
  std::array<char, 24> digits_{};
  std::size_t size_ = 0;
};

// The wall-clock time in nanoseconds since the Unix epoch, in decimal.
RequestID requestID();

// Prints the line (with its line feed) that shows `reply` to the operator.
void PrintReply(const link::ServerMessage& reply, Output& output);

}  // namespace cli
