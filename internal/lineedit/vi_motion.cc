/*
 * Computes cursor positions in a line without changing it. Word motions sort characters into three
 * classes and walk clusters while the class stays the same; the operator and change variants
 * repeat those motions and allow for a blank after the line. Ctrl-W's rubout has a boundary test
 * of its own, and character search steps cluster by cluster.
 */
#include "internal/lineedit/vi_motion.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit::vi {
namespace {

enum class Class { kBlank, kWord, kOther };

// Blanks are tested first, so `big` merges only non-blanks: "a-b" is three runs without it and one
// with it.
Class classOf(char32_t c, bool big) {
  if (unicode::IsBlank(c)) return Class::kBlank;
  if (big || c == U'_' || unicode::IsWordCharacter(c)) return Class::kWord;
  return Class::kOther;
}

}  // namespace

std::size_t NextWordStart(std::u32string_view text, std::size_t at, bool big) {
  if (at >= text.size()) return text.size();
  const Class first = classOf(text[at], big);
  // From a blank only the second walk runs. In "af 18" from 0, the first stops at 2 and the second
  // at 3.
  if (first != Class::kBlank) {
    at = unicode::Walk(text, at, false, [&](char32_t c) { return classOf(c, big) == first; });
  }
  return unicode::Walk(text, at, false, [](char32_t c) { return unicode::IsBlank(c); });
}

std::size_t PreviousWordStart(std::u32string_view text, std::size_t at, bool big) {
  if (at == 0) return 0;
  at = unicode::Walk(text, at, true, [](char32_t c) { return unicode::IsBlank(c); });
  if (at == 0) return 0;
  const Class word = classOf(text[unicode::ClusterStart(text, at)], big);
  return unicode::Walk(text, at, true, [&](char32_t c) { return classOf(c, big) == word; });
}

std::size_t WordEnd(std::u32string_view text, std::size_t at, bool big) {
  if (at >= text.size()) return at;
  // Stepping off the current cluster first lets a repeat move on: in "af 18", 0 gives 1, and 1
  // gives 4.
  std::size_t next = unicode::Walk(text, unicode::ClusterEnd(text, at), false,
                                   [](char32_t c) { return unicode::IsBlank(c); });
  // Only blanks follow: the last of them, as readline's e goes.
  if (next == text.size()) return unicode::ClusterStart(text, next);
  return LastOfWord(text, next, big);
}

std::size_t LastOfWord(std::u32string_view text, std::size_t at, bool big) {
  const Class word = classOf(text[at], big);
  for (std::size_t after = unicode::ClusterEnd(text, at);
       after < text.size() && classOf(text[after], big) == word;
       after = unicode::ClusterEnd(text, after)) {
    at = after;
  }
  return at;
}

std::size_t OperatorWordEnd(std::u32string_view text, std::size_t at, std::size_t count, bool big) {
  // In "af" from 0, a count of 1 gives 1 and a count of 2 gives 2, the added blank; a third
  // WordEnd stays there, which ends the loop.
  std::u32string padded(text);
  padded += U' ';
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t next = WordEnd(padded, at, big);
    if (next == at) break;
    at = next;
  }
  return at;
}

std::size_t ChangeWordEnd(std::u32string_view text, std::size_t at, std::size_t count, bool big) {
  const std::size_t size = text.size();
  std::size_t p = at;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t next = NextWordStart(text, p, big);
    if (next == p) break;
    p = next;
  }
  // This value is no index: the `p < size` tests and blank() turn it away, so nothing steps back
  // and the final min gives `size`.
  if (p == size) ++p;  // past the blank that operators see after the line
  // Not into the word w reached, and back over the blanks before it.
  if (p < size && p > at && !unicode::IsBlank(text[p])) p = unicode::ClusterStart(text, p);
  const auto blank = [&](std::size_t q) {
    return q == size || (q < size && unicode::IsBlank(text[q]));
  };
  while (p > at && blank(p)) p = unicode::ClusterStart(text, p);
  // In "af 18" from 0, p goes 3, 2, 1, and the change ends at 2. From a blank or a one-letter word
  // p falls back to `at`, and one cluster changes.
  if (p == at) return unicode::ClusterEnd(text, at);
  if (p < size && !unicode::IsBlank(text[p])) return unicode::ClusterEnd(text, p);
  return std::min(p, size);
}

std::size_t UnixWordStart(std::u32string_view text, std::size_t at) {
  const auto boundary = [](char32_t c) {
    // std::ispunct takes only values that fit an unsigned char, hence the ASCII test first. Here
    // '_' parts words, unlike in classOf.
    return unicode::IsBlank(c) || (c < 0x80 && std::ispunct(static_cast<int>(c)) != 0);
  };
  // The character at `p`; past the end, one that is no boundary, as readline's NUL.
  const auto at_p = [&](std::size_t p) { return p < text.size() ? text[p] : U'\0'; };
  const auto before = [&](std::size_t p) { return text[unicode::ClusterStart(text, p)]; };
  std::size_t p = at;
  if (p > 0 && p == text.size() && unicode::IsBlank(text[p - 1])) {
    do {
      p = unicode::ClusterStart(text, p);
    } while (p > 0 && unicode::IsBlank(text[p]));
  }
  // At the start of a word: the run before it goes.
  if (p > 0 && !boundary(at_p(p)) && boundary(before(p))) p = unicode::ClusterStart(text, p);
  // The character at p picks the kind of run: in "af 18" from 3, the step above lands on the
  // blank, and only that blank goes.
  const bool in_boundary = boundary(at_p(p));
  while (p > 0 && boundary(before(p)) == in_boundary) p = unicode::ClusterStart(text, p);
  return p;
}

std::size_t FirstNonBlank(std::u32string_view text) {
  return unicode::Walk(text, 0, false, [](char32_t c) { return unicode::IsBlank(c); });
}

std::optional<std::size_t> FindCharacter(std::u32string_view text, std::size_t at,
                                         const CharacterSearch& search, std::size_t count) {
  std::size_t found = at;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t p = found;
    do {
      // Each round steps before it compares, so a match under the cursor does not count; running
      // out of line drops the whole search, even after earlier matches.
      if (search.forward ? p >= text.size() : p == 0) return std::nullopt;
      p = search.forward ? unicode::ClusterEnd(text, p) : unicode::ClusterStart(text, p);
    } while (p == text.size() || text[p] != search.character);
    found = p;
  }
  if (!search.till) return found;
  return search.forward ? unicode::ClusterStart(text, found) : unicode::ClusterEnd(text, found);
}

}  // namespace cli::lineedit::vi
