// What the editor knows of characters, from utf8proc's own Unicode tables rather than the
// C library's locale files, so that a host without compiled locales edits as any other:
// columns on a terminal, grapheme clusters (what a reader takes for one character: a
// letter with its accents, a flag, an emoji sequence), words, white space and case.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli::lineedit::unicode {

// The columns `c` takes on a terminal: 0 for combining marks and other zero-width
// characters, 2 for wide ones (CJK, most emoji), otherwise 1. Control characters: 0.
int Width(char32_t c);

// A C0 or C1 control character, or DEL.
bool IsControl(char32_t c);

// A letter or a digit: what readline's word commands take as part of a word.
bool IsWordCharacter(char32_t c);

// A space, a tab, or another space separator.
bool IsBlank(char32_t c);

char32_t ToUpper(char32_t c);
char32_t ToLower(char32_t c);
char32_t ToTitle(char32_t c);

// Where each grapheme cluster of `text` starts, followed by text.size().
std::vector<std::size_t> ClusterBounds(std::u32string_view text);

// The end of the grapheme cluster that starts at `start` (start < text.size()).
std::size_t ClusterEnd(std::u32string_view text, std::size_t start);

// The start of the grapheme cluster that ends at `end`, a cluster's bound (0 < end). Looks
// back only as far as the nearest character that starts a cluster whatever comes before
// it, which in text of letters is the one before `end`.
std::size_t ClusterStart(std::u32string_view text, std::size_t end);

// Walks clusters from `position`, a cluster's bound (back when `back`), while `test` holds
// for each cluster's first character; returns where it stopped. Looks at the clusters it
// passes, and no further.
template <typename Test>
std::size_t Walk(std::u32string_view text, std::size_t position, bool back, Test test) {
  if (back) {
    while (position > 0) {
      const std::size_t start = ClusterStart(text, position);
      if (!test(text[start])) break;
      position = start;
    }
  } else {
    while (position < text.size() && test(text[position])) position = ClusterEnd(text, position);
  }
  return position;
}

// Bytes in the UTF-8 form of `text`.
std::size_t Utf8Size(std::u32string_view text);
std::string ToUtf8(std::u32string_view text);
// Invalid bytes become U+FFFD, one for each.
std::u32string FromUtf8(std::string_view text);

}  // namespace cli::lineedit::unicode
