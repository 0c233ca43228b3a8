// The command language's pure parts: the command list, frequency parsing, request ids
// and the text printed for each reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/link/client.h"

namespace cli {

// The command list, six lines, each ending in a line feed.
extern const std::string_view kHelpText;

// A frequency in MHz: decimal digits only, 0 to 4294967295.
std::optional<std::uint32_t> ParseFrequency(std::string_view text);

// The wall-clock time in nanoseconds since the Unix epoch, in decimal.
std::string requestID();

// The line (with its line feed) that shows `reply` to the operator.
std::string FormatReply(const link::ServerMessage& reply);

}  // namespace cli
