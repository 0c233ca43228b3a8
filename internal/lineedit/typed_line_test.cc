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

// Counts repeat the command and stop where it can go no further; what a count kills is one
// kill, and a negative count works backward (the case commands leave the cursor).
TEST(TypedLine, CountsAsReadline) {
  const Case cases[] = {
      {"a b c d|", [](TypedLine& l) { l.WordLeft(2); }, "a b |c d"},
      {"a b| c", [](TypedLine& l) { l.WordRight(99); }, "a b c|"},
      {"|abc", [](TypedLine& l) { l.Right(1000000); }, "abc|"},
      {"a b c d|", [](TypedLine& l) { l.KillToBlankBack(2), l.Home(), l.Yank(); }, "c d|a b "},
      {"|a b c d", [](TypedLine& l) { l.KillWordForward(2), l.End(), l.Yank(); }, " c da b|"},
      {"a|bcd", [](TypedLine& l) { l.TransposeCharacters(2); }, "bca|d"},
      {"abc|d", [](TypedLine& l) { l.TransposeCharacters(-1); }, "ac|bd"},
      {"a|bcd", [](TypedLine& l) { l.TransposeCharacters(9); }, "bcda|"},
      {"|a b c", [](TypedLine& l) { l.TransposeWords(2); }, "b a| c"},
      {"|ab cd ef", [](TypedLine& l) { l.UpcaseWord(2); }, "AB CD| ef"},
      {"ab cd ef|", [](TypedLine& l) { l.CapitalizeWord(-2); }, "ab Cd Ef|"},
  };
  check(cases);
}

TEST(TypedLine, TheMarkAsReadline) {
  const Case cases[] = {
      {"ab|cd", [](TypedLine& l) { l.SetMark(4), l.ExchangePointAndMark(); }, "abcd|"},
      {"ab|cd",
       [](TypedLine& l) { l.SetMark(4), l.ExchangePointAndMark(), l.ExchangePointAndMark(); },
       "ab|cd"},
      {"abcd|", [](TypedLine& l) { l.SetMark(9), l.ExchangePointAndMark(); }, "abcd|"},
      {"|abcd", [](TypedLine& l) { l.ExchangePointAndMark(); }, "|abcd"},  // at the start
      {"ab cd|", [](TypedLine& l) { l.KillToBlankBack(), l.End(), l.ExchangePointAndMark(); },
       "ab |"},  // a kill leaves it where the text went
      {"x|",
       [](TypedLine& l) {
         l.Kill(0, 1, false), l.Type(U"ab"), l.Yank(), l.Home(), l.ExchangePointAndMark();
       },
       "ab|x"},  // a yank leaves it where the text came
      {"e\u0301x|", [](TypedLine& l) { l.SetMark(1), l.ExchangePointAndMark(); },
       "|e\u0301x"},  // never inside a cluster
  };
  check(cases);
}

// What a group gathers is one step to undo; what came before the line's first command can
// be forgotten; a kill may stand alone, not gathered with the one before.
TEST(TypedLine, GroupsAndKillsOfTheirOwn) {
  const Case cases[] = {
      {"ab|",
       [](TypedLine& l) {
         l.BeginGroup(), l.Kill(0, 1, false), l.Type(U"x"), l.Type(U"y"), l.DeleteBack(),
             l.EndGroup(), l.Undo();
       },
       "a|b"},
      {"ab|",
       [](TypedLine& l) {
         l.BeginGroup(), l.Type(U"x"), l.EndGroup(), l.BeginGroup(), l.Type(U"y"), l.EndGroup(),
             l.Undo();
       },
       "abx|"},
      {"|",
       [](TypedLine& l) {
         l.Type(U"ab"), l.ForgetUndo();
         EXPECT_FALSE(l.Undo());
       },
       "ab|"},
      {"|ab", [](TypedLine& l) { l.Kill(0, 1, false), l.Kill(0, 1, false, false), l.Yank(); },
       "b|"},
      {"|ab", [](TypedLine& l) { l.Kill(0, 1, false), l.Kill(0, 1, false), l.Yank(); }, "ab|"},
      {"abc|",
       [](TypedLine& l) {
         l.Copy(0, 2), l.Yank();
         EXPECT_EQ(l.Killed(), U"ab");
       },
       "abcab|"},
  };
  check(cases);
}

}  // namespace
}  // namespace cli::lineedit
