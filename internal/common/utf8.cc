/*
 * Converts between UTF-8 bytes and code points, one at a time. DecodeLast() finds a likely start
 * and leaves the validation to DecodeFirst(), so both accept the same sequences. Neither decoder
 * may be given empty text.
 */
#include "internal/common/utf8.h"

namespace cli::utf8 {
namespace {

// Size 1 lets callers step past a bad byte and resume at the next one.
constexpr Rune kInvalid{kReplacement, 1};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Rune DecodeFirst(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};

  std::size_t size;
  char32_t value;
  char32_t min;  // smallest value this length may encode; below it the form is overlong
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms; 0x80 to 0xBF are
  // continuation bytes and cannot lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, value = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, value = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, value = lead & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (text.size() < size) return kInvalid;
  for (std::size_t i = 1; i < size; ++i) {
    if (!IsContinuation(byte(i))) return kInvalid;
    // Each continuation byte adds six bits: E3 80 80 starts as 3, becomes 0xC0, then 0x3000.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Refuses overlong forms such as E0 80 80, values past the Unicode range, and surrogates.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kInvalid;
  return {value, size};
}

Rune DecodeLast(std::string_view text) {
  const std::size_t end = text.size();
  if (static_cast<unsigned char>(text[end - 1]) < 0x80) {
    return {static_cast<unsigned char>(text[end - 1]), 1};
  }
  // A code point is at most four bytes long: look back no further for its lead byte.
  std::size_t start = end - 1;
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  while (start > limit && IsContinuation(static_cast<unsigned char>(text[start]))) --start;
  const Rune rune = DecodeFirst(text.substr(start));
  // The sequence must reach exactly to the end. For "x" followed by A0, the search stops at "x",
  // whose size 1 falls short, so the stray byte is invalid.
  return start + rune.size == end ? rune : kInvalid;
}

// Does not check the value: the caller must pass a valid code point, since a surrogate would be
// encoded as it is.
void Append(std::string& out, char32_t value) {
  const auto byte = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (value < 0x80) {
    byte(value);
  } else if (value < 0x800) {
    byte(0xC0 | (value >> 6));
    byte(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    byte(0xE0 | (value >> 12));
    byte(0x80 | ((value >> 6) & 0x3F));
    byte(0x80 | (value & 0x3F));
  } else {
    byte(0xF0 | (value >> 18));
    byte(0x80 | ((value >> 12) & 0x3F));
    byte(0x80 | ((value >> 6) & 0x3F));
    byte(0x80 | (value & 0x3F));
  }
}

}  // namespace cli::utf8
