#include "internal/lineedit/keymap.h"

#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

constexpr char32_t ctrl(char letter) { return static_cast<char32_t>(letter) & 0x1F; }

constexpr char32_t kDel = 0x7F;

Command controlCharacter(char32_t c) {
  switch (c) {
    case ctrl('A'):
      return Command::kBeginningOfLine;
    case ctrl('B'):
      return Command::kBackwardChar;
    case ctrl('D'):
      return Command::kDeleteCharOrEnd;
    case ctrl('E'):
      return Command::kEndOfLine;
    case ctrl('F'):
      return Command::kForwardChar;
    case ctrl('G'):
      return Command::kAbort;
    case ctrl('H'):  // Backspace on some terminals, Ctrl-Backspace on xterm
    case kDel:
      return Command::kBackwardDeleteChar;
    case ctrl('I'):
      return Command::kComplete;
    case ctrl('J'):
    case ctrl('M'):
      return Command::kAcceptLine;
    case ctrl('K'):
      return Command::kKillLine;
    case ctrl('L'):
      return Command::kClearScreen;
    case ctrl('N'):
      return Command::kNextHistory;
    case ctrl('P'):
      return Command::kPreviousHistory;
    case ctrl('Q'):
    case ctrl('V'):
      return Command::kQuotedInsert;
    case ctrl('R'):
      return Command::kReverseSearchHistory;
    case ctrl('S'):
      return Command::kForwardSearchHistory;
    case ctrl('T'):
      return Command::kTransposeChars;
    case ctrl('U'):
      return Command::kUnixLineDiscard;
    case ctrl('W'):
      return Command::kUnixWordRubout;
    case ctrl('X'):
      return Command::kPrefixCtrlX;
    case ctrl('Y'):
      return Command::kYank;
    case ctrl('['):
      return Command::kEscape;
    case ctrl('_'):
      return Command::kUndo;
    default:
      return Command::kNone;
  }
}

// Alt with a character (readline binds Alt with a capital letter as with the small one).
Command metaCharacter(char32_t c) {
  if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  switch (c) {
    case U'b':
      return Command::kBackwardWord;
    case U'f':
      return Command::kForwardWord;
    case U'd':
      return Command::kKillWord;
    case kDel:
    case ctrl('H'):
      return Command::kBackwardKillWord;
    case U'y':
      return Command::kYankPop;
    case U'.':
    case U'_':
      return Command::kYankLastArg;
    case U't':
      return Command::kTransposeWords;
    case U'u':
      return Command::kUpcaseWord;
    case U'l':
      return Command::kDowncaseWord;
    case U'c':
      return Command::kCapitalizeWord;
    case U'r':
      return Command::kRevertLine;
    case U'<':
      return Command::kBeginningOfHistory;
    case U'>':
      return Command::kEndOfHistory;
    default:
      return Command::kNone;
  }
}

}  // namespace

Command CommandFor(const Key& key) {
  const bool word = key.control || key.meta;  // Ctrl or Alt with Left or Right
  switch (key.kind) {
    case Key::Kind::kCharacter:
      if (key.meta) return metaCharacter(key.character);
      if (unicode::IsControl(key.character)) return controlCharacter(key.character);
      return Command::kSelfInsert;
    case Key::Kind::kUp:
      return Command::kPreviousHistory;
    case Key::Kind::kDown:
      return Command::kNextHistory;
    case Key::Kind::kLeft:
      return word ? Command::kBackwardWord : Command::kBackwardChar;
    case Key::Kind::kRight:
      return word ? Command::kForwardWord : Command::kForwardChar;
    case Key::Kind::kHome:
      return Command::kBeginningOfLine;
    case Key::Kind::kEnd:
      return Command::kEndOfLine;
    case Key::Kind::kDelete:
      if (key.control) return Command::kKillWord;  // Ctrl-Delete
      return key.meta ? Command::kNone : Command::kDeleteChar;
    case Key::Kind::kCursorReport:
    case Key::Kind::kOther:
      return Command::kNone;
  }
  return Command::kNone;
}

Command CommandAfterCtrlX(const Key& key) {
  if (key.kind == Key::Kind::kCharacter && !key.meta && key.character == ctrl('U')) {
    return Command::kUndo;
  }
  return key.kind == Key::Kind::kCharacter && key.character == ctrl('G') ? Command::kAbort
                                                                         : Command::kNone;
}

}  // namespace cli::lineedit
