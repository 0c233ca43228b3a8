/*
 * Classifies characters and finds grapheme cluster bounds from utf8proc's tables, and converts to
 * and from UTF-8. Forward scans carry utf8proc's break state from pair to pair; the backward
 * search retreats to a sure cluster start and then scans forward again, so both directions find
 * the same bounds. Nothing is kept between calls.
 */
#include "internal/lineedit/unicode.h"

#include <utf8proc.h>

#include "internal/common/utf8.h"

namespace cli::lineedit::unicode {
namespace {

utf8proc_int32_t point(char32_t c) { return static_cast<utf8proc_int32_t>(c); }

// Whether a cluster starts at `at` (0 < at) whatever comes before text[at - 1]: the rules
// for the two characters alone say so, and none of the rules that look further back (for
// flags, made of pairs, and emoji joined by U+200D) can speak of text[at].
bool startsWhateverCameBefore(std::u32string_view text, std::size_t at) {
  const int bound = utf8proc_get_property(point(text[at]))->boundclass;
  // Whether either one joins what stands before it can depend on text further back, so the answer
  // is no and the caller keeps looking.
  if (bound == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR ||
      bound == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC) {
    return false;
  }
  return utf8proc_grapheme_break(point(text[at - 1]), point(text[at]));
}

}  // namespace

int Width(char32_t c) { return IsControl(c) ? 0 : utf8proc_charwidth(point(c)); }

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Combining marks are in none of these categories; Walk tests a cluster's first character, so e
// with U+0301 counts by its e.
bool IsWordCharacter(char32_t c) {
  switch (utf8proc_category(point(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool IsBlank(char32_t c) {
  // Tab is a control character by category, so it needs its own test.
  return c == U'\t' || utf8proc_category(point(c)) == UTF8PROC_CATEGORY_ZS;
}

char32_t ToUpper(char32_t c) { return static_cast<char32_t>(utf8proc_toupper(point(c))); }
char32_t ToLower(char32_t c) { return static_cast<char32_t>(utf8proc_tolower(point(c))); }
char32_t ToTitle(char32_t c) { return static_cast<char32_t>(utf8proc_totitle(point(c))); }

std::vector<std::size_t> ClusterBounds(std::u32string_view text) {
  std::vector<std::size_t> bounds;
  // Empty text gives the single bound 0, not 0 twice.
  if (!text.empty()) bounds.push_back(0);
  utf8proc_int32_t state = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (utf8proc_grapheme_break_stateful(point(text[i - 1]), point(text[i]), &state)) {
      bounds.push_back(i);
    }
  }
  bounds.push_back(text.size());
  return bounds;
}

std::size_t ClusterEnd(std::u32string_view text, std::size_t start) {
  utf8proc_int32_t state = 0;  // a cluster's start is a break: no earlier state matters
  std::size_t end = start + 1;
  while (end < text.size() &&
         !utf8proc_grapheme_break_stateful(point(text[end - 1]), point(text[end]), &state)) {
    ++end;
  }
  return end;
}

std::size_t ClusterStart(std::u32string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && !startsWhateverCameBefore(text, start)) --start;
  // Two flags (four regional indicators) with `end` 4: the loop above retreats to 0, ClusterEnd
  // gives 2, which becomes `start`, then 4, which stops the loop; the result is 2.
  for (std::size_t next = ClusterEnd(text, start); next < end; next = ClusterEnd(text, next)) {
    start = next;
  }
  return start;
}

std::size_t Utf8Size(std::u32string_view text) {
  std::size_t size = 0;
  for (const char32_t c : text) size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return size;
}

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) utf8::Append(out, c);
  return out;
}

std::u32string FromUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const utf8::Rune rune = utf8::DecodeFirst(text);
    out += rune.value;
    text.remove_prefix(rune.size);
  }
  return out;
}

}  // namespace cli::lineedit::unicode
