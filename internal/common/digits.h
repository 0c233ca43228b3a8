// Numbers written as decimal digits only: no sign, no base prefix, no separators, no
// white space. Used where a number must be exactly what was typed (a frequency, a port).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cli {

// The value of `text`, or std::nullopt if it is empty, holds anything but the digits 0-9,
// or is greater than `max`.
std::optional<std::uint64_t> ParseDigits(std::string_view text, std::uint64_t max);

}  // namespace cli
