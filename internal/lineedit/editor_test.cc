#include "internal/lineedit/editor.h"

#include <gtest/gtest.h>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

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
  type({"a\t"});
  EXPECT_EQ(effects_.back().listing, "av  af");
  EXPECT_EQ(shown(), "> a");
  type({"x\t"});
  EXPECT_TRUE(effects_.back().bell);
  type({"ge\x02\t"});  // only at the end of the line
  EXPECT_TRUE(effects_.back().bell);
  EXPECT_EQ(shown(), "> ge");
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
