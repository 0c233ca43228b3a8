/*
 * Checks the keymaps through the real decoder: each test writes keys as terminal bytes, turns them
 * into strokes, and binds or looks them up. The cases cover the default bindings and fallback
 * rules, bindings shared by several byte forms of a key, keys that begin longer bindings, and
 * commands found by name.
 */
#include "internal/lineedit/keymap.h"

#include <gtest/gtest.h>

namespace cli::lineedit {
namespace {

// The strokes of keys as a terminal sends them.
std::vector<Stroke> strokes(std::string_view typed) {
  // A fresh decoder for each call, so no half-read key carries over from one to the next. Several
  // keys give several strokes: "\x01z" makes two, Ctrl-A and 'z'.
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed(typed, keys);
  // Needed for input that ends in a lone ESC, which the decoder holds back until told that nothing
  // follows; without this "\x1b" would give no strokes.
  decoder.Expire(keys);
  std::vector<Stroke> out;
  for (const Key& key : keys) out.push_back(Stroke::Of(key));
  return out;
}

TEST(Keymap, ReadlinesBindingsByKeymap) {
  using Id = Keymap::Id;
  struct Row {
    Id keymap;
    std::string_view typed;
    Command command;
  };
  // Some spellings matter. A hex escape takes in all the hex digits after it, so ESC before 'B' or
  // '3' is written in octal, which ends after three digits. The NUL row gives its length, as a
  // view made from the bare literal would be empty.
  const Row rows[] = {
      {Id::kEmacs, "\x01", Command::kBeginningOfLine},
      {Id::kEmacs, "a", Command::kSelfInsert},
      {Id::kEmacs, "\x1b", Command::kEscape},
      {Id::kEmacs, "\033B", Command::kBackwardWord},  // Alt with a capital: as the small
      {Id::kEmacs, "\0333", Command::kDigitArgument},
      {Id::kEmacs, std::string_view("\x00", 1), Command::kSetMark},
      {Id::kEmacs, "\x1d", Command::kCharacterSearch},
      {Id::kEmacs, "\x1b\x1d", Command::kCharacterSearchBackward},
      {Id::kEmacs, "\x1b\\", Command::kDeleteHorizontalSpace},
      {Id::kEmacs, "\x1b\n", Command::kViEditingMode},
      {Id::kEmacs, "\x18\x18", Command::kExchangePointAndMark},
      {Id::kEmacs, "\x1b[1;5D", Command::kBackwardWord},
      {Id::kEmacs, "\x1b[5~", Command::kHistorySearchBackward},
      {Id::kEmacs, "\x1b[2~", Command::kOverwriteMode},
      {Id::kEmacs, "\x1b[15~", Command::kNone},  // F5
      {Id::kEmacs, "\x05", Command::kEndOfLine},
      {Id::kViInsert, "\x05", Command::kSelfInsert},  // control characters type themselves
      {Id::kViInsert, "\x1b", Command::kViMovementMode},
      {Id::kViInsert, "\x17", Command::kViUnixWordRubout},
      {Id::kViInsert, "\x1b[D", Command::kBackwardChar},
      {Id::kViCommand, "\x05", Command::kEmacsEditingMode},
      {Id::kViCommand, "w", Command::kViNextWord},
      {Id::kViCommand, "W", Command::kViNextWord},
      {Id::kViCommand, "0", Command::kBeginningOfLine},
      {Id::kViCommand, "5", Command::kViArgDigit},
      {Id::kViCommand, "q", Command::kNone},  // text types nothing here
      {Id::kViCommand, "\x7f", Command::kNone},
      {Id::kViCommand, "\x1b[H", Command::kBeginningOfLine},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.typed));
    // Only `command` is compared, so a row passes alike for a binding and for a fallback, such as
    // 'a' typing itself.
    EXPECT_EQ(Keymap::Default(row.keymap).Find(strokes(row.typed)).command, row.command);
  }
}

TEST(Keymap, BindingsByKeyNotByTheBytesSent) {
  Keymap map = Keymap::Default(Keymap::Id::kEmacs);
  // Replaces plain Home alone. Ctrl-Home is a separate stroke and keeps its default, which the
  // second check below relies on.
  map.Bind(strokes("\x1b[1~"), Command::kEndOfLine);  // Home, as the Linux console sends it
  EXPECT_EQ(map.Find(strokes("\x1b[H")).command, Command::kEndOfLine);           // xterm's Home
  EXPECT_EQ(map.Find(strokes("\x1b[1;5H")).command, Command::kBeginningOfLine);  // Ctrl-Home
  map.Bind(strokes("\x1b[17~"), Command::kClearScreen);  // F6: its bytes tell it
  EXPECT_EQ(map.Find(strokes("\x1b[17~")).command, Command::kClearScreen);
  // Differs from F6 by one byte and is unbound; the self-insert rule does not apply, as the key is
  // no character.
  EXPECT_EQ(map.Find(strokes("\x1b[18~")).command, Command::kNone);
}

TEST(Keymap, AKeyThatBeginsLongerBindings) {
  Keymap map = Keymap::Default(Keymap::Id::kEmacs);
  const Keymap::Match ctrl_x = map.Find(strokes("\x18"));
  EXPECT_FALSE(ctrl_x.bound);
  EXPECT_TRUE(ctrl_x.longer);
  // Gives Ctrl-A a longer binding beside its own, so that one lookup must report both `bound` and
  // `longer` and still name the shorter binding's command.
  map.Bind(strokes("\x01z"), Command::kEndOfLine);
  const Keymap::Match ctrl_a = map.Find(strokes("\x01"));
  EXPECT_TRUE(ctrl_a.bound && ctrl_a.longer);
  EXPECT_EQ(ctrl_a.command, Command::kBeginningOfLine);
  // The full pair is bound and nothing extends it, so no further key is to be waited for.
  EXPECT_FALSE(map.Find(strokes("\x01z")).longer);
}

TEST(Keymap, CommandsByReadlinesNames) {
  EXPECT_EQ(CommandNamed("backward-kill-word"), Command::kBackwardKillWord);
  EXPECT_EQ(CommandNamed("Vi-Movement-Mode"), Command::kViMovementMode);  // any case
  EXPECT_EQ(CommandNamed("menu-complete"), std::nullopt);                 // not the editor's
  // No table entry has an empty name, so the size comparison rejects each one.
  EXPECT_EQ(CommandNamed(""), std::nullopt);
}

}  // namespace
}  // namespace cli::lineedit
