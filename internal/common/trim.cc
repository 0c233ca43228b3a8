/*
 * Trims by decoding code points from the front and then from the back until one is not white
 * space. The result is a view into the caller's text, so it lives no longer than that text.
 */
#include "internal/common/trim.h"

#include <utf8proc.h>

#include "internal/common/utf8.h"

namespace cli {

bool IsWhiteSpace(char32_t rune) {
  if (rune < 0x80) return rune == ' ' || (rune >= '\t' && rune <= '\r');
  if (rune == 0x85) return true;  // NEXT LINE: the one control character beyond ASCII
  if (rune > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(rune))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    const utf8::Rune rune = utf8::DecodeFirst(text);
    // A malformed byte decodes to a replacement value that is not white space, so trimming stops
    // there and keeps it.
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
