/*
 * Builds the number digit by digit, checking the limit before each step so that the arithmetic
 * cannot wrap.
 */
#include "internal/common/digits.h"

namespace cli {

std::optional<std::uint64_t> ParseDigits(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The first test keeps max - digit from wrapping. With max 255, "256" fails at its last digit:
    // 25 > (255 - 6) / 10 = 24.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;  // value*10+digit > max
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace cli
