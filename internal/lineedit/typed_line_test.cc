#include "internal/lineedit/typed_line.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

// Lines are written with their cursor as '|': "af |18".
TypedLine lineAt(std::string_view marked) {
  const std::size_t cursor = unicode::FromUtf8(marked.substr(0, marked.find('|'))).size();
  std::string text(marked);
  text.erase(text.find('|'), 1);
  TypedLine line;
  line.Reset(unicode::FromUtf8(text), cursor);
  return line;
}

std::string marked(const TypedLine& line) {
  std::u32string text = line.text();
  text.insert(line.cursor(), 1, U'|');
  return unicode::ToUtf8(text);
}

using Edit = std::function<void(TypedLine&)>;

struct Case {
  std::string_view before;
  Edit edit;
  std::string_view after;
};

template <std::size_t N>
void check(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    TypedLine line = lineAt(c.before);
    c.edit(line);
    EXPECT_EQ(marked(line), c.after) << c.before;
    EXPECT_EQ(line.bytes(), unicode::ToUtf8(line.text()).size()) << c.before;
  }
}

const Edit kBackspace = [](TypedLine& l) { l.DeleteBack(); };
const Edit kDelete = [](TypedLine& l) { l.DeleteForward(); };
const Edit kLeft = [](TypedLine& l) { l.Left(); };
const Edit kRight = [](TypedLine& l) { l.Right(); };
const Edit kWordLeft = [](TypedLine& l) { l.WordLeft(); };
const Edit kWordRight = [](TypedLine& l) { l.WordRight(); };

// Backspace, Delete and the arrows take a grapheme cluster whole: a letter with its
// combining marks, an emoji sequence, a flag.
TEST(TypedLine, ClustersMoveAndGoWhole) {
  const Case cases[] = {
      {"ab|", kBackspace, "a|"},
      {"|", kBackspace, "|"},
      {"xe\u0301|", kBackspace, "x|"},
      {"x\U0001F44D\U0001F3FD|", kBackspace, "x|"},                        // 👍🏽
      {"x\U0001F468\u200D\U0001F469\u200D\U0001F467|", kBackspace, "x|"},  // a family
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7|", kBackspace, "\U0001F1E9\U0001F1EA|"},
      {"|e\u0301x", kDelete, "|x"},
      {"|e\u0301x", kRight, "e\u0301|x"},
      {"e\u0301|x", kLeft, "|e\u0301x"},
      {"\u4e16|", kLeft, "|\u4e16"},
  };
  check(cases);
}

TEST(TypedLine, WordsAreLettersAndDigits) {
  const Case cases[] = {
      {"a-b_c|", kWordLeft, "a-b_|c"},
      {"af 18.5|", kWordLeft, "af 18.|5"},
      {"|af 18.5", kWordRight, "af| 18.5"},
      {"af| 18.5", kWordRight, "af 18|.5"},
      {"caf\u0065\u0301 x|", [](TypedLine& l) { l.WordLeft(), l.WordLeft(); },
       "|cafe\u0301 x"},  // the accent belongs to the word
      {"\u043f\u0440\u0438\u0432\u0435\u0442 \u4e16\u754c|", kWordLeft,
       "\u043f\u0440\u0438\u0432\u0435\u0442 |\u4e16\u754c"},
  };
  check(cases);
}

TEST(TypedLine, KillsAsReadline) {
  const Case cases[] = {
      // Ctrl-W goes back to a blank; Alt-Backspace keeps what is no word character.
      {"af 18.5|", [](TypedLine& l) { l.KillToBlankBack(); }, "af |"},
      {"a b  |", [](TypedLine& l) { l.KillToBlankBack(); }, "a |"},
      {"af 18.5|", [](TypedLine& l) { l.KillWordBack(); }, "af 18.|"},
      {"|af 18.5", [](TypedLine& l) { l.KillWordForward(); }, "| 18.5"},
      {"af |1880", [](TypedLine& l) { l.KillToStart(); }, "|1880"},
      {"af |1880", [](TypedLine& l) { l.KillToEnd(); }, "af |"},
      // Kills one after another gather, in the order the text stood.
      {"aa bb cc|",
       [](TypedLine& l) { l.KillToBlankBack(), l.KillToBlankBack(), l.Home(), l.Yank(); },
       "bb cc|aa "},
      {"|aa bb cc",
       [](TypedLine& l) { l.KillWordForward(), l.KillWordForward(), l.End(), l.Yank(); },
       " ccaa bb|"},
      // A move ends the run; Alt-Y takes the kill before, and the one before that.
      {"aa bb cc|",
       [](TypedLine& l) {
         l.KillToBlankBack(), l.Left(), l.KillToBlankBack(), l.Home(), l.Yank();
         EXPECT_TRUE(l.YankPop());
       },
       "cc|aa  "},
      {"aa bb cc|",
       [](TypedLine& l) {
         l.KillToBlankBack(), l.Left(), l.KillToBlankBack(), l.Home(), l.Yank();
         EXPECT_TRUE(l.YankPop() && l.YankPop());
       },
       "bb|aa  "},
      {"aa bb|",
       [](TypedLine& l) {
         l.KillToBlankBack(), l.Left();
         EXPECT_FALSE(l.YankPop());
       },
       "aa| "},
  };
  check(cases);
}

TEST(TypedLine, TransposeAndCaseAsReadline) {
  const auto transpose = [](TypedLine& l) { l.TransposeCharacters(); };
  const auto transposeWords = [](TypedLine& l) { l.TransposeWords(); };
  const Case cases[] = {
      {"af 1808|", transpose, "af 1880|"},  // at the end: the two before the cursor
      {"ab|c", transpose, "acb|"},
      {"|abc", transpose, "|abc"},
      {"a|e\u0301", transpose, "e\u0301a|"},
      {"1880 af|", transposeWords, "af 1880|"},
      {"one| two three", transposeWords, "two one| three"},
      {"o|ne two", transposeWords, "o|ne two"},  // no word before: nothing
      {"af 18.5|", transposeWords, "af 5.18|"},
      {"|hello world", [](TypedLine& l) { l.UpcaseWord(); }, "HELLO| world"},
      {"he|llo world", [](TypedLine& l) { l.UpcaseWord(); }, "heLLO| world"},
      {"|HELLO WoRLD", [](TypedLine& l) { l.DowncaseWord(), l.DowncaseWord(); }, "hello world|"},
      {"hE|LLO wORLD", [](TypedLine& l) { l.CapitalizeWord(); }, "hELlo| wORLD"},
      {"|  x-y", [](TypedLine& l) { l.CapitalizeWord(); }, "  X|-y"},
      {"|\u01c6emal", [](TypedLine& l) { l.CapitalizeWord(); }, "\u01c5emal|"},  // title case
      {"|\u0131\u0301a", [](TypedLine& l) { l.UpcaseWord(); }, "I\u0301A|"},     // ı: 2 bytes to 1
  };
  check(cases);
}

TEST(TypedLine, UndoGoesInReadlinesSteps) {
  const auto typeEach = [](std::u32string_view text) {
    return [text](TypedLine& l) {
      for (const char32_t c : text) l.Type(std::u32string(1, c));
    };
  };
  const Case cases[] = {
      {"get|", [&](TypedLine& l) { typeEach(U" xy")(l), l.Undo(); }, "get|"},
      {"|", [&](TypedLine& l) { typeEach(U"abcdefghijklmnopqrstuvwxyz")(l), l.Undo(); },
       "abcdefghijklmnopqrst|"},  // twenty characters to a step
      {"|", [](TypedLine& l) { l.Type(U"abcdefghijklmnopqrstuvwxyz"), l.Undo(); },
       "|"},  // a paste is one step
      {"ab|c", [&](TypedLine& l) { typeEach(U"xy")(l), l.Undo(); }, "ab|c"},
      {"abc|", [](TypedLine& l) { l.DeleteBack(), l.DeleteBack(), l.Undo(); }, "ab|"},
      {"abc|", [](TypedLine& l) { l.DeleteBack(), l.DeleteBack(), l.Undo(), l.Undo(); }, "abc|"},
      {"abc def|", [](TypedLine& l) { l.KillToBlankBack(), l.Undo(); }, "abc def|"},
      {"abc|", [](TypedLine& l) { l.TransposeCharacters(), l.Undo(); }, "abc|"},
      {"x|", [&](TypedLine& l) { typeEach(U"ab")(l), l.Home(), l.Type(U"c"), l.RevertAll(); },
       "x|"},
      {"x|", [](TypedLine& l) { EXPECT_FALSE(l.Undo()); }, "x|"},
  };
  check(cases);
}

}  // namespace
}  // namespace cli::lineedit
