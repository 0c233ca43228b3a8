#include "internal/lineedit/key_decoder.h"

#include <gtest/gtest.h>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

// A key as the tables below write it: "g", "^A", "Esc", "Left", "C-Left", "M-b", "Other".
// A pasted character is written with "P:" before it.
std::string describe(const Key& key) {
  std::string text = key.pasted ? "P:" : "";
  if (key.meta) text += "M-";
  if (key.control) text += "C-";
  switch (key.kind) {
    case Key::Kind::kCharacter:
      if (key.character == 0x1b) return text + "Esc";
      if (key.character < 0x20) return text + "^" + static_cast<char>(key.character + 0x40);
      if (key.character == 0x7f) return text + "^?";
      return text + unicode::ToUtf8(std::u32string(1, key.character));
    case Key::Kind::kUp:
      return text + "Up";
    case Key::Kind::kDown:
      return text + "Down";
    case Key::Kind::kRight:
      return text + "Right";
    case Key::Kind::kLeft:
      return text + "Left";
    case Key::Kind::kHome:
      return text + "Home";
    case Key::Kind::kEnd:
      return text + "End";
    case Key::Kind::kDelete:
      return text + "Delete";
    case Key::Kind::kCursorReport:
      return text + "Report " + std::to_string(key.row) + "," + std::to_string(key.column);
    case Key::Kind::kOther:
      return text + "Other";
  }
  return "?";
}

// The keys `typed` makes, one at a time as a terminal would send them, then, with
// `expire`, once no more bytes come.
std::string decode(std::string_view typed, bool expire = false) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const char byte : typed) decoder.Feed(std::string_view(&byte, 1), keys);
  if (expire) decoder.Expire(keys);
  std::string described;
  for (const Key& key : keys) described += (described.empty() ? "" : " ") + describe(key);
  return described;
}

struct Case {
  std::string_view typed;
  std::string_view keys;
};

TEST(KeyDecoder, ABadByteStandsAloneAndTakesNoNeighbour) {
  const Case cases[] = {
      {"18\xE1"
       "80",
       "1 8 \uFFFD 8 0"},  // a lead byte whose character never came
      {"1\xD0"
       "8",
       "1 \uFFFD 8"},
      {"a\xFFv", "a \uFFFD v"},        // a byte no character starts with
      {"t\xD0\r", "t \uFFFD ^M"},      // Enter still ends the line
      {"\x80x", "\uFFFD x"},           // a continuation byte alone
      {"\xC0\xAF", "\uFFFD \uFFFD"},   // an overlong form
      {"\xED\xA0\x80", "\uFFFD"},      // a surrogate
      {"\xF4\x90\x80\x80", "\uFFFD"},  // past U+10FFFF
      {"\xD0\xB9\xE2\x82\xAC\xF0\x9F\x98\x80", "\u0439 \u20AC \U0001F600"},  // й € 😀
      {"\xE1\x1b[C", "\uFFFD Right"},  // a sequence right after a cut character
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.typed), c.keys) << testing::PrintToString(c.typed);
  EXPECT_EQ(decode("\xE2\x82", true), "\uFFFD") << "a character cut short by silence";
}

// One row per terminal and key, in the forms each sends.
TEST(KeyDecoder, KeysAsEachTerminalSendsThem) {
  const Case cases[] = {
      // xterm, VTE (GNOME Terminal, Konsole alike)
      {"\x1b[A", "Up"},
      {"\x1b[D", "Left"},
      {"\x1b[H", "Home"},
      {"\x1b[F", "End"},
      {"\x1b[3~", "Delete"},
      {"\x1b[1;5D", "C-Left"},
      {"\x1b[1;5C", "C-Right"},
      {"\x1b[1;3D", "M-Left"},
      {"\x1b[1;2D", "Left"},  // Shift-Left
      {"\x1b[1;5H", "C-Home"},
      {"\x1b[3;5~", "C-Delete"},
      {"\x1bOA", "Up"},  // application mode
      {"\x1bOD", "Left"},
      {"\x1bOH", "Home"},
      {"\x1bOF", "End"},
      {"\x1b"
       "b",
       "M-b"},
      {"\x1b\x7f", "M-^?"},  // Alt-Backspace
      {"\x08", "^H"},        // Ctrl-Backspace
      {"\x1b[5~", "Other"},  // PgUp
      {"\x1b[2~", "Other"},  // Insert
      {"\x1bOP", "Other"},   // F1
      {"\x1b[15~", "Other"},
      {"\x1b[201~", "Other"},  // a bracketed paste's end, no paste begun
      // tmux, screen
      {"\x1b[1~", "Home"},
      {"\x1b[4~", "End"},
      {"\x1b\x1b[D", "M-Left"},  // Alt-Left without xterm-keys
      // rxvt, urxvt
      {"\x1b[7~", "Home"},
      {"\x1b[8~", "End"},
      {"\x1bOd", "C-Left"},
      {"\x1bOc", "C-Right"},
      {"\x1b[d", "Left"},  // Shift-Left
      {"\x1b\x1b[C", "M-Right"},
      {"\x1b[7^", "C-Home"},
      {"\x1b[8$", "End"},  // Shift-End
      {"\x1b[3^", "C-Delete"},
      {"\x1b[11~", "Other"},  // F1
      // PuTTY: Ctrl with an arrow sends the application form, as readline reads it
      {"\x1bOD", "Left"},
      {"\x1b\x1b[D", "M-Left"},
      // Linux console
      {"\x1b[[A", "Other"},  // F1
      {"\x1b[[E", "Other"},  // F5
      // VT100, VT220
      {"\x1b[5D", "C-Left"},  // older xterms too
      {"\x1b[6~", "Other"},   // Next
      {"\x1b[17~", "Other"},  // F6
      // the terminal's answer to ESC [ 6 n
      {"\x1b[24;1R", "Report 24,1"},
      {"\x1b[R", "Other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(std::string(c.typed) + "x"), std::string(c.keys) + " x")
        << testing::PrintToString(c.typed);
  }
}

TEST(KeyDecoder, EscapeIsMetaWithTheNextKeyAndAloneOnlyOnceNothingFollows) {
  const Case cases[] = {
      {"\x1b", ""},  // waits for what follows
      {"\x1b"
       "f",
       "M-f"},
      {"\x1b\xD0\xB9", "M-\u0439"},
      {"\x1b\x1b", ""},
      {"\x1b[", ""},
      {"\x1b[1;", ""},
      {"\x1b[\x03x", "^C x"},  // not a sequence after all: the rest is read afresh
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.typed), c.keys) << testing::PrintToString(c.typed);
  const Case expired[] = {
      {"\x1b", "Esc"},  {"\x1b\x1b", "M-Esc"}, {"\x1b[", "M-["},
      {"\x1bO", "M-O"}, {"\x1b[1;", ""},  // a sequence cut short is dropped
  };
  for (const Case& c : expired) {
    EXPECT_EQ(decode(c.typed, true), c.keys) << testing::PrintToString(c.typed);
  }
}

// Only one ESC is Meta: ESC ESC is Meta with Escape unless a sequence follows, so a run of
// ESC is read a pair at a time, however long it is, and nothing waits on more than a key.
TEST(KeyDecoder, ARunOfEscapesIsReadAPairAtATime) {
  const Case cases[] = {
      {"\x1b\x1bx", "M-Esc x"},
      {"\x1b\x1b\x1bx", "M-Esc M-x"},
      {"\x1b\x1b\x1b\x1b[D", "M-Esc M-Left"},
      {"\x1b\x1b\x1b[Dx", "M-Esc Left x"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.typed), c.keys) << testing::PrintToString(c.typed);

  for (const std::size_t run : {999'999u, 1'000'000u}) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    const std::string escapes(run, '\x1b');
    for (std::size_t at = 0; at < run; at += 4096) {
      decoder.Feed(std::string_view(escapes).substr(at, 4096), keys);
    }
    decoder.Feed("x", keys);
    ASSERT_EQ(keys.size(), run / 2 + 1);
    EXPECT_EQ(describe(keys.back()), run % 2 == 0 ? "x" : "M-x");
    EXPECT_FALSE(decoder.Waiting());
  }
}

// Between a bracketed paste's markers everything is text, ESC and line ends included; the
// end marker may come in pieces, however slowly (no silence ends a paste).
TEST(KeyDecoder, APasteIsTextUpToItsEndMarker) {
  const Case cases[] = {
      {"\x1b[200~a\x03\x1b[D\r\xD0\xB9\x1b[201~x", "P:a P:^C P:Esc P:[ P:D P:^M P:\u0439 x"},
      {"\x1b[200~\x1b[200~\x1b[201~", "P:Esc P:[ P:2 P:0 P:0 P:~"},
      {"\x1b[200~\x1b[20x\x1b[201~", "P:Esc P:[ P:2 P:0 P:x"},
      {"\x1b[200~\xD0\x1b[201~", "P:\uFFFD"},
      {"\x1b\x1b[200~x\x1b[201~", "M-Other x Other"},  // Meta with the marker: no paste
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.typed), c.keys) << testing::PrintToString(c.typed);
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed("\x1b[200~a\x1b[20", keys);
  EXPECT_FALSE(decoder.Waiting());  // a paste is never cut short by silence
  decoder.Expire(keys);
  decoder.Feed("1~b", keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys[0].pasted);
  EXPECT_FALSE(keys[1].pasted);
  EXPECT_EQ(keys[1].bytes, "b");
}

// Ctrl-V types a key's bytes as they came.
TEST(KeyDecoder, EveryKeyKeepsItsBytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed("\x1b\x1b[Da\xD0\xB9\x1b[5~\x1b", keys);
  decoder.Expire(keys);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].bytes, "\x1b\x1b[D");
  EXPECT_EQ(keys[1].bytes, "a");
  EXPECT_EQ(keys[2].bytes, "\xD0\xB9");
  EXPECT_EQ(keys[3].bytes, "\x1b[5~");
  EXPECT_EQ(keys[4].bytes, "\x1b");
}

TEST(KeyDecoder, ASequenceTooLongIsNoKey) {
  EXPECT_EQ(decode("\x1b[" + std::string(100, '1') + "~x"),
            decode(std::string(100 - 30, '1') + "~x"));
}

}  // namespace
}  // namespace cli::lineedit
