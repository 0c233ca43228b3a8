// Which command each key runs: readline's emacs keys, by readline's names. Pure.
#pragma once

#include <cstdint>

#include "internal/lineedit/key_decoder.h"

namespace cli::lineedit {

enum class Command : std::uint8_t {
  kNone,  // a key the editor does not use: it types nothing
  kSelfInsert,
  kAcceptLine,
  kComplete,
  kDeleteCharOrEnd,  // Ctrl-D: at an empty line, the end of input
  kDeleteChar,
  kBackwardDeleteChar,
  kBeginningOfLine,
  kEndOfLine,
  kBackwardChar,
  kForwardChar,
  kBackwardWord,
  kForwardWord,
  kUnixWordRubout,
  kBackwardKillWord,
  kKillWord,
  kUnixLineDiscard,
  kKillLine,
  kYank,
  kYankPop,
  kYankLastArg,
  kTransposeChars,
  kTransposeWords,
  kUpcaseWord,
  kDowncaseWord,
  kCapitalizeWord,
  kUndo,
  kRevertLine,
  kPreviousHistory,
  kNextHistory,
  kBeginningOfHistory,
  kEndOfHistory,
  kReverseSearchHistory,
  kForwardSearchHistory,
  kAbort,
  kQuotedInsert,
  kClearScreen,
  kPrefixCtrlX,  // the first key of Ctrl-X Ctrl-U
  kEscape,       // Escape alone: ends a search
};

Command CommandFor(const Key& key);

// The command of Ctrl-X followed by `key`.
Command CommandAfterCtrlX(const Key& key);

}  // namespace cli::lineedit
