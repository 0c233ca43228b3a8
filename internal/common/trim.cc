#include "internal/common/trim.h"

#include "internal/common/utf8.h"

namespace cli {

bool IsWhiteSpace(char32_t rune) {
  switch (rune) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return rune >= 0x2000 && rune <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    const utf8::Rune rune = utf8::DecodeFirst(text);
    if (!IsWhiteSpace(rune.value)) break;
    text.remove_prefix(rune.size);
  }
  while (!text.empty()) {
    const utf8::Rune rune = utf8::DecodeLast(text);
    if (!IsWhiteSpace(rune.value)) break;
    text.remove_suffix(rune.size);
  }
  return text;
}

}  // namespace cli
