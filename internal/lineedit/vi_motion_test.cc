#include "internal/lineedit/vi_motion.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit::vi {
namespace {

// Lines are written with their cursor as '|': "foo |bar".
struct Motion {
  std::string_view before;
  std::function<std::size_t(std::u32string_view, std::size_t)> move;
  std::string_view after;
};

TEST(ViMotion, WordsAsReadlinesVi) {
  const auto w = [](std::u32string_view t, std::size_t at) { return NextWordStart(t, at, false); };
  const auto W = [](std::u32string_view t, std::size_t at) { return NextWordStart(t, at, true); };
  const auto b = [](std::u32string_view t, std::size_t at) {
    return PreviousWordStart(t, at, false);
  };
  const auto B = [](std::u32string_view t, std::size_t at) {
    return PreviousWordStart(t, at, true);
  };
  const auto e = [](std::u32string_view t, std::size_t at) { return WordEnd(t, at, false); };
  const auto E = [](std::u32string_view t, std::size_t at) { return WordEnd(t, at, true); };
  const Motion motions[] = {
      {"|foo.bar baz", w, "foo|.bar baz"},  // letters, then the punctuation: two words
      {"foo|.bar baz", w, "foo.|bar baz"},
      {"foo.|bar baz", w, "foo.bar |baz"},
      {"a|   b", w, "a   |b"},  // from a blank: to the next word
      {"ab |cd", w, "ab cd|"},  // none after: the end
      {"|foo.bar baz", W, "foo.bar |baz"},
      {"ab.c|d", b, "ab.|cd"},
      {"ab..|cd", b, "ab|..cd"},
      {"ab   |cd", b, "|ab   cd"},
      {"a.b c.|d", B, "a.b |c.d"},
      {"|foo.bar baz", e, "fo|o.bar baz"},  // the last character of the word
      {"fo|o.bar", e, "foo|.bar"},
      {"ab c|d", e, "ab c|d"},  // none after: it stays
      {"ab|-  ", e, "ab- | "},  // only blanks after: the last of them
      {"a.b|   c.d", E, "a.b   c.|d"},
      {"|caf\u0065\u0301 x", e, "caf|\u0065\u0301 x"},  // the last cluster, accent and all
      {"x|\u4e16\u754c.", e, "x\u4e16|\u754c."},
      {"|  ab", [](std::u32string_view t, std::size_t) { return FirstNonBlank(t); }, "  |ab"},
  };
  for (const Motion& m : motions) {
    const std::u32string before = unicode::FromUtf8(m.before);
    const std::size_t cursor = before.find(U'|');
    const std::u32string text = before.substr(0, cursor) + before.substr(cursor + 1);
    std::u32string after = text;
    after.insert(m.move(text, cursor), 1, U'|');
    EXPECT_EQ(unicode::ToUtf8(after), m.after) << m.before;
  }
}

TEST(ViMotion, CharacterSearches) {
  const std::u32string text = U"a-b-c-d";
  struct Row {
    std::size_t at;
    CharacterSearch search;
    std::size_t count;
    std::optional<std::size_t> found;
  };
  const Row rows[] = {
      {0, {U'-', true, false}, 1, 1},   // f
      {0, {U'-', true, false}, 2, 3},   // 2f
      {0, {U'-', true, true}, 2, 2},    // 2t: next to it
      {0, {U'-', true, true}, 1, 0},    // t with the character next: no move
      {6, {U'-', false, false}, 1, 5},  // F
      {6, {U'-', false, true}, 1, 6},   // T
      {0, {U'-', true, false}, 4, std::nullopt},
      {1, {U'-', true, false}, 1, 3},  // not the one under the cursor
      {0, {U'z', true, false}, 1, std::nullopt},
      {0, {U'a', false, false}, 1, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FindCharacter(text, row.at, row.search, row.count), row.found)
        << row.at << " " << static_cast<char>(row.search.character) << row.count;
  }
}

}  // namespace
}  // namespace cli::lineedit::vi
