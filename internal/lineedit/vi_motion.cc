#include "internal/lineedit/vi_motion.h"

#include "internal/lineedit/unicode.h"

namespace cli::lineedit::vi {
namespace {

enum class Class { kBlank, kWord, kOther };

Class classOf(char32_t c, bool big) {
  if (unicode::IsBlank(c)) return Class::kBlank;
  if (big || c == U'_' || unicode::IsWordCharacter(c)) return Class::kWord;
  return Class::kOther;
}

}  // namespace

std::size_t NextWordStart(std::u32string_view text, std::size_t at, bool big) {
  if (at >= text.size()) return text.size();
  const Class first = classOf(text[at], big);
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
  std::size_t next = unicode::Walk(text, unicode::ClusterEnd(text, at), false,
                                   [](char32_t c) { return unicode::IsBlank(c); });
  if (next == text.size()) return at;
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

std::size_t FirstNonBlank(std::u32string_view text) {
  return unicode::Walk(text, 0, false, [](char32_t c) { return unicode::IsBlank(c); });
}

std::optional<std::size_t> FindCharacter(std::u32string_view text, std::size_t at,
                                         const CharacterSearch& search, std::size_t count) {
  std::size_t found = at;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t p = found;
    do {
      if (search.forward ? p >= text.size() : p == 0) return std::nullopt;
      p = search.forward ? unicode::ClusterEnd(text, p) : unicode::ClusterStart(text, p);
    } while (p == text.size() || text[p] != search.character);
    found = p;
  }
  if (!search.till) return found;
  return search.forward ? unicode::ClusterStart(text, found) : unicode::ClusterEnd(text, found);
}

}  // namespace cli::lineedit::vi
