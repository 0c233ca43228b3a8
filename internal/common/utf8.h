// Decoding of UTF-8 text one code point at a time. Bytes that are not valid UTF-8 decode
// as U+FFFD, one byte at a time, so every byte sequence can be walked safely.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Rune {
  char32_t value;
  std::size_t size;  // bytes taken from the text; 1 for an invalid byte
};

// The first code point of a non-empty text.
Rune DecodeFirst(std::string_view text);

// The last code point of a non-empty text.
Rune DecodeLast(std::string_view text);

// Appends the UTF-8 form of `value`, a code point (not a surrogate).
void Append(std::string& out, char32_t value);

// Whether `rune` came from valid UTF-8 rather than standing in for a bad byte.
inline bool IsValid(Rune rune) { return rune.value != kReplacement || rune.size != 1; }

}  // namespace cli::utf8
