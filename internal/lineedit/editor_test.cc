#include "internal/lineedit/editor.h"

#include <gtest/gtest.h>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

using namespace std::string_view_literals;

std::vector<std::string> completeCommand(std::string_view typed) {
  std::vector<std::string> found;
  for (const std::string_view word : {"av", "af ", "get", "help", "exit"}) {
    if (word.starts_with(typed)) found.emplace_back(word);
  }
  return found;
}

class EditorTest : public ::testing::Test {
 protected:
  // Types each piece as the terminal would send it, with a pause after all but the last
  // long enough for a lone Escape to count as one.
  Editor::Outcome type(std::vector<std::string_view> pieces) {
    editor_.Begin();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::vector<Key> keys;
      decoder_.Feed(pieces[i], keys);
      if (i + 1 < pieces.size()) decoder_.Expire(keys);
      std::size_t used = 0;
      const Editor::Outcome outcome = editor_.Press(keys, used);
      effects_.push_back(editor_.TakeEffects());
      if (outcome != Editor::Outcome::kEditing) return outcome;
    }
    return Editor::Outcome::kEditing;
  }

  // The line entered by typing the pieces, after the `earlier` lines.
  std::string enter(std::vector<std::string_view> pieces,
                    std::vector<std::string_view> earlier = {}) {
    for (const std::string_view line : earlier) {
      EXPECT_EQ(type({std::string(line) + "\r"}), Editor::Outcome::kEntered);
    }
    const Editor::Outcome outcome = type(std::move(pieces));
    EXPECT_EQ(outcome, Editor::Outcome::kEntered);
    return outcome == Editor::Outcome::kEntered ? editor_.entered() : "(not entered)";
  }

  std::string shown() const { return unicode::ToUtf8(editor_.Shown().text); }

  // Each case on an editor of its own, with these settings.
  template <typename Cases>
  void check(const Cases& cases, const Settings& settings = {}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.typed));
      editor_ = Editor(U"> ", 80, completeCommand, settings);
      EXPECT_EQ(enter(c.typed, c.earlier), c.entered);
    }
  }

  KeyDecoder decoder_;
  Editor editor_{U"> ", 20, completeCommand};
  std::vector<Editor::Effects> effects_;
};

struct Case {
  std::vector<std::string_view> earlier;
  std::vector<std::string_view> typed;
  std::string_view entered;
};

constexpr std::string_view kEsc = "\x1b";

TEST_F(EditorTest, ReadlinesKeys) {
  const Case cases[] = {
      {{}, {"af 18.5\x17", "1880\r"}, "af 1880"},    // Ctrl-W back to the blank
      {{}, {"af 1880.5\x1b\x7f\x08\r"}, "af 1880"},  // Alt-Backspace keeps the dot
      {{}, {"af 1808\x14\r"}, "af 1880"},            // Ctrl-T
      {{}, {"1880 af\x1bt\r"}, "af 1880"},           // Alt-T
      {{}, {"GET\x01\x1bl\r"}, "get"},               // Alt-L
      {{}, {"get\x01\x1bu\r"}, "GET"},               // Alt-U
      {{},
       {"gET\x01\x1b"
        "c\r"},
       "Get"},                               // Alt-C
      {{}, {"getxx\x02\x02\x0b\r"}, "get"},  // Ctrl-K
      {{},
       {"xx get\x01\x1b"
        "d\x04\r"},
       "get"},  // Alt-D, Ctrl-D
      {{},
       {"et\x1b"
        "b",
        "g\x1b"
        "f\r"},
       "get"},                                            // Alt-B, Alt-F
      {{"af 1880"}, {"af \x1b.\r"}, "af 1880"},           // Alt-.
      {{"af 1880", "get x"}, {"\x1b.\x1b.\r"}, "1880"},   // Alt-. again: the line before
      {{"af 1880", "get x"}, {"\x1b_\x1b.\x1b.\r"}, ""},  // and none before that
      {{"get", "av"}, {"\x1b<\r"}, "get"},                // Alt-<
      {{"get", "av"}, {"x\x1b<\x1b>\r"}, "x"},            // Alt->: the line being typed
      {{"get", "av"}, {"\x10\x10\x0e\r"}, "av"},          // Ctrl-P, Ctrl-N
      {{},
       {"1880\x15get\x15"
        "af \x19\x1by\r"},
       "af 1880"},                                                       // Alt-Y: the kill before
      {{}, {"g\x16\t\r"}, "g\t"},                                        // Ctrl-V
      {{}, {"g\x11\x1b[D\r"}, "g\x1b[D"},                                // Ctrl-Q with a whole key
      {{}, {"g", "e", "t", " ", "x", "y", "\x18\x15", "get\r"}, "get"},  // Ctrl-X Ctrl-U
      {{}, {"get\x1b[D\x1b[D\x1b[3~\x1b[H\x1b[F\r"}, "gt"},
      {{}, {"ab\x18x\r"}, "ab"},  // Ctrl-X with a key it has not: nothing
      {{}, {"get \x1br\r"}, ""},  // Alt-R: the line as it began
      {{}, {"get xx\x1b[D\x1b[D\x1b[D\x1b[3;5~\r"}, "get"},  // Ctrl-Delete kills a word
      // After Alt-Y, Ctrl-Y yanks the kill it came to.
      {{},
       {"1880\x15get\x15"
        "af \x19\x1by\x19\r"},
       "af 18801880"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    editor_ = Editor(U"> ", 20, completeCommand);
    EXPECT_EQ(enter(c.typed, c.earlier), c.entered);
  }
}

// A recalled line keeps its edits while other lines are shown, and the line being typed
// is kept too; once a line is entered, every recalled line is as it was.
TEST_F(EditorTest, RecalledLinesKeepTheirEditsUntilEnter) {
  const std::vector<std::string_view> history = {"get", "av"};
  const Case cases[] = {
      {history, {"\x1b[Ax\x1b[A\x1b[B\r"}, "avx"},
      {history, {"ge\x1b[A\x1b[A\x1b[Bx\x1b[B\x1b[Bt\r"}, "get"},
      {history, {"\x1b[Ax\x1b[A\x1b[B\x1br\r"}, "av"},         // Alt-R: the line as recalled
      {history, {"\x1b[A\x7f\x12ge\x07\x1b[B\x1b[A\r"}, "a"},  // a search in between
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    editor_ = Editor(U"> ", 20, completeCommand);
    EXPECT_EQ(enter(c.typed, c.earlier), c.entered);
  }
  editor_ = Editor(U"> ", 20, completeCommand);
  EXPECT_EQ(enter({"\x1b[Ax\x1b[A\x1b[Ay\r"}, history), "gety");
  EXPECT_EQ(enter({"\x1b[A\x1b[A\r"}), "av");  // edited, then another entered: as it was
}

// Pasted text is text: control characters and escape sequences are typed as they are, the
// paste is one step to undo, and a pasted line end enters the line as Enter does.
TEST_F(EditorTest, APasteIsTypedAsText) {
  const Case cases[] = {
      {{}, {"\x1b[200~g\x01e\x1b[Dt\x1b[201~\r"}, "g\x01e\x1b[Dt"},
      {{}, {"af \x1b[200~1880\x1b[201~\x1f\r"}, "af "},
      {{}, {"\x12\x1b[200~x\x1b[201~\x07\r"}, ""},  // after Ctrl-R: searched for
      {{"af 1880"}, {"\x12\x1b[200~18\x1b[201~\r"}, "af 1880"},
      {{}, {"\x16\x1b[200~\x01x\x1b[201~\r"}, "\x01x"},  // Ctrl-V before it: still text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    editor_ = Editor(U"> ", 20, completeCommand);
    EXPECT_EQ(enter(c.typed, c.earlier), c.entered);
  }
  editor_.Begin();
  std::vector<Key> keys;
  decoder_.Feed("\x1b[200~get\r\naf 7\n\nav\x1b[201~", keys);
  std::vector<std::string> entered;
  for (std::span<const Key> left(keys); !left.empty();) {
    std::size_t used = 0;
    if (editor_.Press(left, used) == Editor::Outcome::kEntered) {
      entered.push_back(editor_.entered());
      editor_.Begin();
    }
    left = left.subspan(used);
  }
  EXPECT_EQ(entered, (std::vector<std::string>{"get", "af 7", ""}));
  EXPECT_EQ(shown(), "> av");
}

Settings viSettings() {
  Settings settings;
  settings.editing_mode = EditingMode::kVi;
  return settings;
}

// Readline's numeric arguments (Alt and digits, Alt-- for a negative one), from bash's
// readline 8.2 with the same keys.
TEST_F(EditorTest, NumericArgumentsAsReadline) {
  const Case cases[] = {
      {{}, {"abcdef\0333\x02X\r"}, "abcXdef"},                       // Alt-3 Ctrl-b
      {{}, {"\0333x", "\r"}, "xxx"},                                 // Alt-3 x
      {{}, {"\03312x\r"}, "xxxxxxxxxxxx"},                           // Alt-1 2 x
      {{}, {"abc\x01\x1b-\x06X\r"}, "Xabc"},                         // Alt-- Ctrl-f
      {{}, {"abcdef\x01\x1b-2\x02X\r"}, "abXcdef"},                  // Alt-- 2 Ctrl-b
      {{}, {"a b c d\0332\033bX\r"}, "a b Xc d"},                    // Alt-2 Alt-b
      {{}, {"a b c d\x01\0332\033d\x19\x19\r"}, "a ba b c d"},       // Alt-2 Alt-d y
      {{}, {"a b c d\x1b-\033d\r"}, "a b c "},                       // Alt-- Alt-d
      {{}, {"abcd\x01\0332\x04\x05\x19\r"}, "cdab"},                 // Alt-2 Ctrl-d yank
      {{}, {"abcd\0332\x7f\x01\x19\r"}, "cdab"},                     // Alt-2 BS yank
      {{}, {"a b c d\0332\x17\r"}, "a b "},                          // Alt-2 Ctrl-w
      {{}, {"abcd\x02\x02\x1b-\x0b\r"}, "cd"},                       // Alt-- Ctrl-k
      {{}, {"ab cd ef\x01\0332\x1bu\r"}, "AB CD ef"},                // Alt-2 Alt-u
      {{}, {"ab cd ef\x1b-\x1buX\r"}, "ab cd EFX"},                  // Alt-- Alt-u
      {{}, {"abcd\x01\x06\0332\x14\r"}, "bcad"},                     // Alt-2 Ctrl-t
      {{}, {"abcd\x1b-\x14X\r"}, "abdcX"},                           // Alt-- Ctrl-t
      {{}, {"a b c\x01\0332\x1btX\r"}, "b aX c"},                    // Alt-2 Alt-t
      {{"one", "two", "three"}, {"\0332\x10\r"}, "two"},             // Alt-2 Ctrl-p
      {{"one", "two", "three"}, {"\x1b<\0332\x0e\r"}, "three"},      // Alt-2 Ctrl-n
      {{"a b c d"}, {"\0332\x1b.\r"}, "c"},                          // Alt-2 Alt-.
      {{"a b c d"}, {"\x1b-2", "\x1b.", "\r"}, "b"},                 // Alt-- 2 Alt-.
      {{"a b c d", "e f"}, {"\0331", "\x1b.", "\x1b.", "\r"}, "b"},  // Alt-1 Alt-. Alt-.
      {{"a b c d", "e f"}, {"\x1b.", "\0331", "\x1b.", "\r"}, "d"},  // Alt-. Alt-1 Alt-.
      {{}, {"ab\x01x\x05y\0332\x1f\r"}, "ab"},                       // Alt-2 Ctrl-_
      {{}, {"\0333\x16\x01\r"}, "\x01\x01\x01"},                     // Alt-3 Ctrl-v
      {{}, {"ab\x15\0333\x19\r"}, "ab"},                             // Alt-3 Ctrl-y
      {{}, {"\0333\x07x\r"}, "x"},                                   // Alt-3 Ctrl-g x
      {{}, {"abcdef\0333\x1b[DX\r"}, "abcXdef"},                     // Alt-3 Left
      {{}, {"a b c\x01\0332\x1b[1;5CX\r"}, "a bX c"},                // Alt-2 Ctrl-Right
      {{}, {"ab cd ef\x01\0332\033c\r"}, "Ab Cd ef"},                // Alt-2 Alt-c
      {{}, {"\x1b-3", "x", "\r"}, ""},                               // Alt-- 3 x
      {{}, {"\0332\x04", "x\r"}, "x"},           // Alt-2 Ctrl-D on an empty line: no end
      {{}, {"ab", "\x1b\n", "0iX\r"}, "ab0iX"},  // Alt-Ctrl-j
  };
  check(cases);
}

TEST_F(EditorTest, TheArgumentShowsInThePrompt) {
  type({"ab\0331", "2"});
  EXPECT_EQ(shown(), "(arg: 12) ab");
  EXPECT_EQ(editor_.Shown().cursor, std::string_view("(arg: 12) ab").size());
  type({"\x1b-"});
  EXPECT_EQ(shown(), "(arg: -1) ");
  type({"ab\0332", "\x02"});
  EXPECT_EQ(shown(), "> ab");
  // Past a million, readline's old limit, the argument is dropped with the bell.
  type({"\0339999999"});
  EXPECT_TRUE(effects_.back().bell);
  EXPECT_EQ(shown(), "> ");
  editor_ = Editor(U"> ", 20, completeCommand, viSettings());
  type({"abc", "\x1b", "12"});
  EXPECT_EQ(shown(), "(arg: 12) abc");
  type({"abc", "\x1b", "2d"});  // the operator's motion is awaited under the prompt
  EXPECT_EQ(shown(), "> abc");
}

// However large the count, the line grows no longer than a line may be: the input ends.
TEST_F(EditorTest, ACountCannotOutgrowTheLine) {
  EXPECT_EQ(type({"\033999999x"}), Editor::Outcome::kTooLong);
  EXPECT_EQ(type({"\033999999\x16\x01"}), Editor::Outcome::kTooLong);  // Ctrl-V
  editor_ = Editor(U"> ", 20, completeCommand, viSettings());
  EXPECT_EQ(type({"abcdefghij", "\x1b", "yy999999p"}), Editor::Outcome::kTooLong);
  EXPECT_EQ(type({"ab", "\x1b", "A.", "\x1b", "999999."}), Editor::Outcome::kTooLong);
}

// The mark (Ctrl-@, Alt-space; Ctrl-X Ctrl-X), Alt-\, the character searches (Ctrl-],
// Alt-Ctrl-]), PgUp and PgDn (history-search-backward, -forward) and Insert
// (overwrite-mode), as bash's readline 8.2 does them.
TEST_F(EditorTest, MarkSpacesAndSearchesAsReadline) {
  const Case cases[] = {
      {{}, {"ab", "\x00"sv, "cd", "\x18\x18", "X\r"}, "abXcd"},                // Ctrl-@ paused
      {{}, {"cd\025ab\x19", "\x18\x18", "X\r"}, "abXcd"},                      // yank sets mark
      {{}, {"abcdef", "\x00"sv, "\x7f\x7f\x7f", "\x18\x18", "X\r"}, "abcX"},   // mark beyond
      {{}, {"abcdef", "\x00"sv, "\x01\x0b", "gh", "\x18\x18", "X\r"}, "Xgh"},  // mark beyond2
      {{}, {"ab\x1b cd\x18\x18X\r"}, "abXcd"},                                 // Alt-space mark
      {{}, {"abcdef\0332\x00\x18\x18X\r"sv}, "abXcdef"},                       // mark arg
      {{}, {"a  \t  b\x02\x02\x02\x1b\\X\r"}, "aXb"},                          // Alt-Backslash
      {{}, {"ab   \x1b\\X\r"}, "abX"},                   // Alt-Backslash at the end
      {{}, {"ab  cd\x02\x1b\\X\r"}, "ab  cXd"},          // Alt-Backslash inside a word: nothing
      {{}, {"abcabc\x01\035cX\r"}, "abXcabc"},           // Ctrl-] c
      {{}, {"abcabc\x01\035c\035cX\r"}, "abcabXc"},      // Ctrl-] c twice
      {{}, {"abcabc\x01\0332\035cX\r"}, "abcabXc"},      // Alt-2 Ctrl-] c
      {{}, {"abc\x01\x1dzX\r"}, "Xabc"},                 // Ctrl-] not found
      {{}, {"abcabc\x01\035aX\r"}, "abcXabc"},           // Ctrl-] at char
      {{}, {"abcabc\x1b\035aX\r"}, "abcXabc"},           // Alt-Ctrl-] a
      {{}, {"abcabc\x1b\035a\x1b\035aX\r"}, "Xabcabc"},  // Alt-Ctrl-] a from a
      {{}, {"abcabc\x1b-\035bX\r"}, "abcaXbc"},          // Alt-- Ctrl-]
      {{}, {"abc\x01\x1d\x1b", "X\r"}, "Xabc"},          // Ctrl-] ESC
      {{}, {"abc\x01\x1d\x07", "X\r"}, "Xabc"},          // Ctrl-] Ctrl-g
      {{"one", "two", "oz"}, {"o", "\x1b[5~", "X\r"}, "oXz"},                        // PgUp cursor
      {{"one", "two", "oz"}, {"o", "\x1b[5~", "\x1b[5~", "X\r"}, "oXne"},            // PgUp twice
      {{"one", "two", "oz"}, {"o", "\x1b[5~", "\x1b[5~", "\x1b[6~", "X\r"}, "oXz"},  // PgUp PgDn
      {{"one", "two", "oz"}, {"q", "\x1b[5~", "X\r"}, "qX"},                         // PgUp none
      {{"one", "two", "oz"}, {"onz\x02\x02", "\x1b[5~", "X\r"}, "oXz"},              // PgUp mid
      {{"one", "two", "oz"}, {"\x1b[5~", "X\r"}, "ozX"},                             // PgUp empty
      {{}, {"abcd\x01\x1b[2~", "XY\x7f\x7f\x7f", "\r"}, "  cd"},                     // Insert BS
      {{}, {"abcd\x01\x1b[2~", "X\x1b[2~Y\r"}, "XYbcd"},                             // Insert twice
      {{}, {"ab\x1b[2~", "XY\r"}, "abXY"},            // Insert at end
      {{}, {"abcd\x01\x1b[2~", "XY\x1f\r"}, "Xbcd"},  // Insert undo
  };
  check(cases);
}

// vi's command keymap, reached by Escape from its insert keymap: motions, operators and
// their counts, undo, repeat, put, replace, as bash's readline 8.2 does them.
TEST_F(EditorTest, ViCommandsAsReadline) {
  const Case cases[] = {
      {{}, {"abc", "\x1b", "hiX\r"}, "aXbc"},                    // esc h i
      {{}, {"ab", "\x1b", "0xp\r"}, "ba"},                       // x p
      {{}, {"ab", "\x1b", "0lllliX\r"}, "aXb"},                  // l at end
      {{}, {"foo.bar baz", "\x1b", "0wiX\r"}, "fooX.bar baz"},   // w
      {{}, {"foo.bar baz", "\x1b", "02wiX\r"}, "foo.Xbar baz"},  // 2w
      {{}, {"foo bar", "\x1b", "0cwX\x1b\r"}, "X bar"},          // cw
      {{}, {"foo  bar", "\x1b", "0lllcwX\x1b\r"}, "fooX bar"},   // cw on space
      {{}, {"ab cd", "\x1b", "0lcwX\x1b\r"}, "aX cd"},           // cw on last char of word
      {{}, {"foo bar", "\x1b", "0wdw\r"}, "foo "},               // dw end
      {{}, {"foo bar", "\x1b", "0de\r"}, " bar"},                // de
      {{}, {"foo bar", "\x1b", "0dfr\r"}, ""},                   // dfr
      {{}, {"foo bar", "\x1b", "0dtr\r"}, "r"},                  // dtr
      {{}, {"foo bar", "\x1b", "dFo\r"}, "for"},                 // dFo
      {{}, {"foo bar", "\x1b", "dTo\r"}, "foor"},                // dTo
      {{}, {"a.b.c.d", "\x1b", "0f.d;\r"}, "ac.d"},              // d;
      {{}, {"abcdef", "\x1b", "03x\r"}, "def"},                  // 3x
      {{}, {"abcdef", "\x1b", "3X\r"}, "abf"},                   // 3X
      {{}, {"abcd", "\x1b", "0l5X\r"}, "bcd"},                   // X count beyond
      {{}, {"a b c d e f", "\x1b", "02d2w\r"}, "e f"},           // 2d2w
      {{}, {"abcdef", "\x1b", "10liX\r"}, "abcdeXf"},            // 0 count
      {{}, {"abcd", "\x1b", "d9h\r"}, "d"},                      // d9h
      {{}, {"abc", "\x1b", "0xxu\r"}, "bc"},                     // u
      {{}, {"abc", "\x1b", "adef\x1bu\r"}, "abc"},               // u insert
      {{}, {"ab", "\x1b", "u\r"}, "ab"},                         // u first insert
      {{}, {"abc", "\x1b", "aXY\x7f\x1bu\r"}, "abc"},            // i BS u
      {{}, {"ab", "\x1b", "0xxU\r"}, "ab"},                      // U
      {{}, {"ab cd", "\x1b", "0cwXY\x1bu\r"}, "ab cd"},          // cw undo
      {{}, {"aa bb cc", "\x1b", "0cwX\x1bw.\r"}, "X X cc"},      // . cw
      {{}, {"ab", "\x1b", "iXY\x1b.\r"}, "aXXYYb"},              // . i
      {{}, {"abcdef", "\x1b", "0x3.\r"}, "ef"},                  // 3.
      {{}, {"a", "\x1b", "AX\0333.\r"}, "aXXXX"},                // . count A
      {{}, {"ab", "\x1b", ".\r"}, "aabb"},                       // first insert .
      {{}, {"abcd", "\x1b", "0x", "yl", ".\r"}, "bcd"},          // . after yank
      {{}, {"abc", "\x1b", "02rX\r"}, "XXc"},                    // 2r
      {{}, {"abc", "\x1b", "05rX", "iQ\r"}, "XXQX"},             // 5rX too many
      {{}, {"abcd", "\x1b", "0RXY\x1b\r"}, "XYcd"},              // R
      {{}, {"abcd", "\x1b", "0RXY\x7f\x7f\x7f\x1b\r"}, "abcd"},  // R bs
      {{}, {"foo bar", "\x1b", "0ywP\r"}, "foo foo bar"},        // yw P
      {{}, {"ab cd", "\x1b", "y0iX\r"}, "ab cXd"},               // y0 cursor
      {{}, {"abc def", "\x1b", "0wYP\r"}, "abc defdef"},         // Y
      {{}, {"ab", "\x1b", "0x2p\r"}, "baa"},                     // 2p
      {{}, {"ab", "\x1b", "0ylpiX\r"}, "aXab"},                  // p cursor
      {{}, {"ab cd", "\x1b", "0yw$PiX\r"}, "ab cabX d"},         // P cursor
      {{}, {"abc", "\x1b", "0~~\r"}, "ABc"},                     // ~
      {{}, {"  ab cd", "\x1b", "0^iX\x1b$aY\r"}, "  Xab cdY"},   // 0 ^ $
      {{}, {"ab", "\x1b", "IX\033AY\r"}, "XabY"},                // I A
      {{}, {"a", "\x1b", "3iX\x1b\r"}, "Xa"},                    // 3iX
      {{}, {"a-b-c-d", "\x1b", "0f-;;,iX\r"}, "a-bX-c-d"},       // fF;,
      {{}, {"a-b-c-d", "\x1b", "0t-;iX\r"}, "Xa-b-c-d"},         // tT;
      {{}, {"a-b-c-d-e", "\x1b", "$F-2,iX\r"}, "a-b-c-dX-e"},    // , count
      {{}, {"abc", "\x1b", "0dfz\r"}, "abc"},                    // df fail
      {{}, {"bbb- ", "\x1b", "^3lde\r"}, "bbb"},                 // de: only blanks after
      {{}, {"--ba-", "\x1b", "0ldtb\r"}, "--ba-"},               // dt: no move, no delete
      {{}, {"abc", "\x1b", "0ctbX\x1b\r"}, "Xbc"},               // ct: no move, as readline
      {{}, {"a xcc --", "\x1b", "0lc2wQ\x1b\r"}, "aQ --"},       // c2w from a blank
      {{}, {"foo  bar", "\x1b", "0lllc2wX\x1b\r"}, "fooX"},
      {{}, {"ab  ", "\x1b", "0cwX\x1b\r"}, "X"},  // cw: blanks after go
      {{}, {"ab cd ", "\x1b", "0c2wX\x1b\r"}, "X"},
      {{}, {"a  ", "\x1b", "0lcWX\x1b\r"}, "aX"},
      {{}, {"abc", "\x1b", "0lldeX\r"}, "b"},        // de on the last word
      {{}, {"abc", "\x1b", "hxU", "aX\r"}, "aXbc"},  // U: at the start
      {{}, {"abc", "\x1b", "hUaX\r"}, "abXc"},       // nothing to undo: where it was
      {{}, {"xb - \x17X\r"}, "xbX"},                 // Ctrl-W: blanks at the end
      {{}, {"bb -c \x17X\r"}, "bbX"},
      {{}, {"xa--\x17X\r"}, "xaX"},
      {{}, {"a_b\x17X\r"}, "a_X"},                             // _ is punctuation here
      {{}, {"ab", "\x1b", "aX\x17YZ\x1b", "0.\r"}, "YYZZ"},    // . after Ctrl-W: YZ
      {{}, {"ab", "\x1b", "aX\x1b[DY\x1b", "0.\r"}, "aYbYX"},  // . after Left: Y
      // . types what the insertion left (readline: only what followed the Backspace, aZbXZ)
      {{}, {"ab", "\x1b", "aXY\x7fZ\x1b", "0.\r"}, "aXZbXZ"},
      {{}, {"foo.bar baz-q x", "\x1b", "BiX\033bbiY\r"}, "fooY.bar Xbaz-q x"},  // b B e E W
      {{}, {"foo.bar baz", "\x1b", "0EaX\r"}, "foo.barX baz"},                  // E
      {{}, {"ab cd", "\x1b", "0ceX\r"}, "X cd"},                                // ce
      {{}, {"abc def", "\x1b", "0wCX\x1b\r"}, "abc X"},                         // c$ C
      {{}, {"a b c d", "\x1b", "0c2wX\x1b\r"}, "X c d"},                        // c2w
      {{}, {"abcd", "\x1b", "c0X\x1b\r"}, "Xd"},                                // c0
      {{}, {"abc def", "\x1b", "0wD\r"}, "abc "},                               // D
      {{}, {"abc", "\x1b", "0sX\x1b\r"}, "Xbc"},                                // s
      {{}, {"abc", "\x1b", "SX\x1b\r"}, "X"},                                   // S
      {{}, {"  abc def", "\x1b", "d^\r"}, "  f"},                               // d^
      {{}, {"abc def", "\x1b", "db\r"}, "abc f"},                               // db
      {{}, {"abcdef", "\x1b", "3|iX\r"}, "abXcdef"},                            // pipe
      {{}, {"", "\x1b", "iX\r"}, "X"},                                          // ESC at 0
      {{}, {"abcdef", "\x1b", "03d\x1bx\r"}, "bcdef"},                          // 3d ESC then x
      {{}, {"ab\x01\r"}, "ab\x01"},                                             // ctrl-a inserts
      {{}, {"a\x16\001b\r"}, "a\001b"},                                         // Ctrl-v
      {{}, {"foo.bar baz\x17\x17X\r"}, "foo.X"},                                // ctrl-w
      {{}, {"foo.bar baz", "\x1b", "\x17\r"}, "foo.bar z"},                     // Ctrl-w in cmd vi
      {{}, {"abc\x1b[D\x1b[DX\r"}, "aXbc"},                                     // arrows insert
      {{}, {"abc de\033bX\r"}, "abcde"},                                        // Alt-b insert
      {{}, {"abc", "\x1b", "\x08iX\r"}, "aXbc"},                                // Ctrl-h cmd
  };
  check(cases, viSettings());
}

// vi's history: j, k (the line recalled shown from its start), /, ?, n, N.
TEST_F(EditorTest, ViHistoryAsReadline) {
  const Case cases[] = {
      {{"1", "2", "3", "4"}, {"\x1b", "3k", "iX\r"}, "X2"},                   // j k count hist
      {{"one", "two"}, {"\x1b[A", "X\r"}, "twoX"},                            // k cursor insert
      {{"one", "two", "three"}, {"\x1b", "/on\r", "AX\r"}, "oneX"},           // / search
      {{"one", "two", "three"}, {"\x1b", "/o\r", "n", "AX\r"}, "oneX"},       // / n
      {{"one", "two", "three"}, {"\x1b", "/o\r", "n", "N", "AX\r"}, "twoX"},  // / N
      {{"one", "two", "three"}, {"\x1b", "kkk", "?t\r", "AX\r"}, "twoX"},     // ? search
      {{"one", "two", "three"}, {"xy", "\x1b", "/zz\r", "AX\r"}, "xyX"},      // / fail
      {{"one", "two", "three"}, {"\x1b", "/o\r", "/\r", "AX\r"}, "oneX"},     // / empty
      {{"one", "two", "three", "xt"}, {"\x1b", "/^t\r", "AX\r"}, "threeX"},   // / ^
      {{"one", "two"}, {"xy", "\x1b", "k", "x", "j", "k", "iQ\r"}, "Qwo"},  // k then edit then j k
      {{"one", "two"}, {"xy", "\x1b", "/o\x7f\x7f", "iQ\r"}, "xQy"},        // / BS all
      {{"one", "two"}, {"xy", "\x1b", "/o\x07", "iQ\r"}, "xQy"},            // / Ctrl-g
  };
  check(cases, viSettings());
}

TEST_F(EditorTest, ViModeShowsTheTextSoughtAndEndsAsReadline) {
  editor_ = Editor(U"> ", 20, completeCommand, viSettings());
  type({"xy", "\x1b", "/on"});
  EXPECT_EQ(shown(), "> /on");
  EXPECT_EQ(editor_.Shown().cursor, 5u);
  EXPECT_EQ(type({"ab", "\x1b", "0D", "\x04"}), Editor::Outcome::kEnded);  // Ctrl-D, empty
  EXPECT_EQ(type({"ab\x04"}), Editor::Outcome::kEntered);  // not empty: the line is done
  EXPECT_EQ(editor_.entered(), "ab");
  // Alt-Ctrl-J goes from emacs to vi, which the next line keeps.
  editor_ = Editor(U"> ", 20, completeCommand);
  EXPECT_EQ(enter({"ab", "\x1b\n", "0iX\r"}), "ab0iX");
  EXPECT_EQ(enter({"ab", "\x1b", "0iX\r"}), "Xab");
  EXPECT_EQ(enter({"ab", "\x1b", "\x05", "\x01X\r"}), "Xab");  // Ctrl-E: back to emacs
}

// A key bound alone and as the start of a longer binding waits for the next key: the
// longer binding if it comes, or the shorter on Expire.
TEST_F(EditorTest, ABindingThatALongerOneBeginsWaits) {
  Settings settings;
  settings.keymaps.emacs.Bind({Stroke{.character = 0x01}, Stroke{.character = U'z'}},
                              Command::kEndOfLine);
  editor_ = Editor(U"> ", 20, completeCommand, settings);
  type({"abc\x01"});
  EXPECT_TRUE(editor_.Waiting());
  EXPECT_EQ(editor_.Expire(), Editor::Outcome::kEditing);
  EXPECT_EQ(editor_.Shown().cursor, 2u);  // Ctrl-A alone: the start of the line
  EXPECT_EQ(enter({"abc\001z", "X\r"}), "abcX");
  EXPECT_EQ(enter({"abc\x01X\r"}), "Xabc");  // a key no binding goes on with: afresh
  EXPECT_EQ(enter({"abc\x18q\r"}), "abc");   // Ctrl-X with a key it has not: both go
}

TEST_F(EditorTest, SearchesAsReadline) {
  const std::vector<std::string_view> history = {"af 1", "af 2", "get"};
  const Case cases[] = {
      {history,
       {"\x12"
        "af\r"},
       "af 2"},  // Enter runs the match
      {history,
       {"\x12"
        "af\x12\r"},
       "af 1"},  // Ctrl-R again: an older one
      {history,
       {"\x12"
        "af\x12\x13\r"},
       "af 2"},  // Ctrl-S: a newer one
      {history,
       {"\x12"
        "2\x1b[A\r"},
       "af 1"},  // Up steps from the match
      {history,
       {"\x12"
        "2\x0e\r"},
       "get"},  // and so does Ctrl-N
      {history,
       {"x\x12"
        "af\x07\r"},
       "x"},  // Ctrl-G gives the line back
      {history,
       {"\x12"
        "2",
        kEsc, "0\r"},
       "af 02"},  // Escape ends it, the key is kept
      {history,
       {"\x12"
        "2\n0\r"},
       "af 02"},  // so does Ctrl-J
      {history,
       {"\x12"
        "2\x05"
        "0\r"},
       "af 20"},  // any other key ends it and acts
      {history,
       {"\x12"
        "zz\r"},
       ""},  // nothing found: the line as it was
      {history,
       {"\x12"
        "af",
        kEsc, "\x12\x12\r"},
       "af 2"},  // an empty search: the last one
      {{"ab", "ax", "q"},
       {"\x12"
        "a\x12x\x7f",
        kEsc, "Z\r"},
       "Zab"},  // Backspace
      {{"banana"},
       {"\x12"
        "an\x12",
        kEsc, "X\r"},
       "bXanana"},  // earlier in the same line
      {{"xe", "get", "av", "get"},
       {"\x12"
        "e\x12\r"},
       "xe"},  // the same line is no new match
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    editor_ = Editor(U"> ", 20, completeCommand);
    EXPECT_EQ(enter(c.typed, c.earlier), c.entered);
  }
}

TEST_F(EditorTest, SearchPromptsAsReadline) {
  enter({"af 7\r"});
  type(
      {"\x12"
       "af"});
  EXPECT_EQ(shown(), "(reverse-i-search)`af': af 7");
  EXPECT_EQ(editor_.Shown().cursor, std::string_view("(reverse-i-search)`af': ").size());
  type(
      {"\x12"
       "x"});
  EXPECT_EQ(shown(), "(failed reverse-i-search)`x': ");
  EXPECT_TRUE(effects_.back().bell);
  type({"\x13"});
  EXPECT_EQ(shown(), "(i-search)`': ");
}

TEST_F(EditorTest, TabCompletesTheCommandWord) {
  EXPECT_EQ(enter({"g\t\r"}), "get");
  EXPECT_EQ(enter({"af\t1880\r"}), "af 1880");
  EXPECT_EQ(enter({"h\t\r"}), "help");
  type({"x\t"});
  EXPECT_TRUE(effects_.back().bell);
  type({"ge\x02\t"});  // only at the end of the line
  EXPECT_TRUE(effects_.back().bell);
  EXPECT_EQ(shown(), "> ge");
}

// As readline: several matches ring the bell, and a second Tab lists them, sorted; a Tab
// that changed the line rings again. show-all-if-ambiguous lists at once;
// completion-ignore-case matches in any case and takes the matches' case; Alt-? lists.
TEST_F(EditorTest, AmbiguousCompletionsAsReadline) {
  const auto words = [](std::string_view) {
    return std::vector<std::string>{"help", "av", "hello", "af ", "get"};
  };
  using Listing = std::vector<std::string>;
  enum Set { kDefaults, kShowAll, kAnyCase };
  struct Tabs {
    std::string_view typed;  // Tab by Tab
    Set set;
    std::string_view shown;
    Listing listing;  // after the last Tab
    bool bell;        // at the last Tab
  };
  const Tabs cases[] = {
      {"a\t", kDefaults, "> a", {}, true},
      {"a\t\t", kDefaults, "> a", {"af", "av"}, false},
      {"a\t\t\t", kDefaults, "> a", {"af", "av"}, false},
      {"a\tx\x7f\t", kDefaults, "> a", {}, true},  // no second Tab right after the first
      {"he\t", kDefaults, "> hel", {}, true},
      {"he\t\t", kDefaults, "> hel", {}, true},  // the first changed the line
      {"he\t\t\t", kDefaults, "> hel", {"hello", "help"}, false},
      {"\t\t", kDefaults, "> ", {"af", "av", "get", "hello", "help"}, false},
      {"a\t", kShowAll, "> a", {"af", "av"}, false},
      {"he\t", kShowAll, "> hel", {"hello", "help"}, false},
      {"GE\t", kAnyCase, "> get", {}, false},
      {"A\t\t", kAnyCase, "> a", {}, true},  // "A" became "a": a change
      {"A\t\t\t", kAnyCase, "> a", {"af", "av"}, false},
      {"HELL\t", kAnyCase, "> hello", {}, false},
      {"GE\t", kDefaults, "> GE", {}, true},
      {"h\x1b?", kDefaults, "> h", {"hello", "help"}, false},  // Alt-?
  };
  for (const Tabs& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    Settings settings;
    settings.show_all_if_ambiguous = c.set == kShowAll;
    settings.completion_ignore_case = c.set == kAnyCase;
    editor_ = Editor(U"> ", 20, words, settings);
    editor_.Begin();
    std::vector<Key> keys;
    KeyDecoder().Feed(c.typed, keys);
    Editor::Effects last;
    for (const Key& key : keys) {
      std::size_t used = 0;
      editor_.Press(std::span(&key, 1), used);
      last = editor_.TakeEffects();
    }
    EXPECT_EQ(shown(), c.shown);
    EXPECT_EQ(last.listing, c.listing);
    EXPECT_EQ(last.bell, c.bell);
  }
}

TEST_F(EditorTest, EndsAndEffects) {
  EXPECT_EQ(type({"\x04"}), Editor::Outcome::kEnded);
  EXPECT_EQ(type({"gh\x04\x01\x04"}), Editor::Outcome::kEditing);  // inside a line: Delete
  EXPECT_EQ(shown(), "> h");
  type({"\x0c"});
  EXPECT_TRUE(effects_.back().clear_screen);
  type({"\x07"});
  EXPECT_TRUE(effects_.back().bell);
  type({"\x1b[A"});  // no earlier line
  EXPECT_TRUE(effects_.back().bell);
}

// The limit holds however the text comes: typed, pasted, yanked or recalled.
TEST_F(EditorTest, ALineLongerThanTheLongestEndsTheInput) {
  EXPECT_EQ(type({std::string(20, '1') + "\r"}), Editor::Outcome::kEntered);
  EXPECT_EQ(type({std::string(21, '1')}), Editor::Outcome::kTooLong);
  EXPECT_EQ(type({"\u0439\u0439\u0439\u0439\u0439\u0439\u0439\u0439\u0439\u0439\r"}),
            Editor::Outcome::kEntered);  // 20 bytes
  EXPECT_EQ(type({"\u0439\u0439\u0439\u0439\u0439\u0439\u0439\u0439\u0439\u0439\u0439"}),
            Editor::Outcome::kTooLong);
  EXPECT_EQ(type({"1234567890\x15\x19\x19\x19"}), Editor::Outcome::kTooLong);
  EXPECT_EQ(type({"12345678901234567890", "1"}), Editor::Outcome::kTooLong);
}

TEST_F(EditorTest, KeysAfterEnterWaitForTheNextLine) {
  editor_.Begin();
  std::vector<Key> keys;
  decoder_.Feed("get\raf 7\r", keys);
  std::size_t used = 0;
  EXPECT_EQ(editor_.Press(keys, used), Editor::Outcome::kEntered);
  EXPECT_EQ(used, 4u);
  EXPECT_EQ(editor_.entered(), "get");
  editor_.Begin();
  EXPECT_EQ(editor_.Press(std::span(keys).subspan(used), used), Editor::Outcome::kEntered);
  EXPECT_EQ(editor_.entered(), "af 7");
}

}  // namespace
}  // namespace cli::lineedit
