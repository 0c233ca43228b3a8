// Which command each key runs: readline's three keymaps (emacs, vi-insert, vi-command) as
// readline binds them, by readline's command names, and what an inputrc binds besides. A
// binding names keys as they are, not as a terminal sends them: "\e[1~" and "\e[H" are
// both Home, so one binding serves every terminal. Pure.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/lineedit/key_decoder.h"

namespace cli::lineedit {

enum class Command : std::uint8_t {
  kNone,  // a key the keymap does not use
  kSelfInsert,
  kAcceptLine,
  kComplete,
  kPossibleCompletions,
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
  kBackwardKillLine,
  kKillLine,
  kKillWholeLine,
  kYank,
  kYankPop,
  kYankLastArg,
  kYankNthArg,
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
  kHistorySearchBackward,
  kHistorySearchForward,
  kReverseSearchHistory,
  kForwardSearchHistory,
  kAbort,
  kQuotedInsert,
  kOverwriteMode,
  kClearScreen,
  kDigitArgument,
  kUniversalArgument,
  kSetMark,
  kExchangePointAndMark,
  kDeleteHorizontalSpace,
  kCharacterSearch,
  kCharacterSearchBackward,
  kViEditingMode,
  kEmacsEditingMode,
  kEscape,  // Escape alone (no readline name): ends a search, drops what was begun
  // vi's commands; those a pair of keys shares (d and D, f and F) tell by the key.
  kViMovementMode,
  kViInsertionMode,
  kViAppendMode,
  kViInsertBeg,
  kViAppendEol,
  kViArgDigit,
  kViPrevWord,
  kViNextWord,
  kViEndWord,
  kViFirstPrint,
  kViColumn,
  kViCharSearch,
  kViDelete,
  kViRubout,
  kViChangeChar,
  kViReplace,
  kViChangeCase,
  kViDeleteTo,
  kViChangeTo,
  kViYankTo,
  kViSubst,
  kViPut,
  kViUndo,
  kViRedo,
  kViSearch,
  kViSearchAgain,
  kViEofMaybe,
  kViUnixWordRubout,
};

// The command readline calls `name` (any case), if the editor has it.
std::optional<Command> CommandNamed(std::string_view name);

// A key as bindings name it: what it is, whatever bytes the terminal sent for it.
struct Stroke {
  Key::Kind kind = Key::Kind::kCharacter;
  char32_t character = 0;
  bool meta = false;
  bool control = false;
  std::string other;  // kOther: its bytes, which are all that tell one from another

  static Stroke Of(const Key& key);
  auto operator<=>(const Stroke&) const = default;
};

class Keymap {
 public:
  enum class Id : std::uint8_t { kEmacs, kViInsert, kViCommand };
  // Readline's own bindings of the keymap.
  static Keymap Default(Id id);

  void Bind(std::vector<Stroke> keys, Command command);

  struct Match {
    Command command = Command::kNone;
    bool bound = false;   // `keys` are bound, to `command`
    bool longer = false;  // some longer binding begins with `keys`
  };
  // What `keys` are bound to. A character key bound to nothing types itself where the
  // keymap types text (a printable character; in vi-insert, a control character too), and
  // Alt with a capital letter does what Alt with the small one does.
  Match Find(std::span<const Stroke> keys) const;

 private:
  explicit Keymap(Id id) : id_(id) {}

  Id id_;
  std::map<std::vector<Stroke>, Command> bindings_;
};

// The keymaps of an editor, one of each.
struct Keymaps {
  Keymap emacs = Keymap::Default(Keymap::Id::kEmacs);
  Keymap vi_insert = Keymap::Default(Keymap::Id::kViInsert);
  Keymap vi_command = Keymap::Default(Keymap::Id::kViCommand);

  Keymap& operator[](Keymap::Id id) {
    return id == Keymap::Id::kEmacs ? emacs : id == Keymap::Id::kViInsert ? vi_insert : vi_command;
  }
  const Keymap& operator[](Keymap::Id id) const {
    return id == Keymap::Id::kEmacs ? emacs : id == Keymap::Id::kViInsert ? vi_insert : vi_command;
  }
};

}  // namespace cli::lineedit
