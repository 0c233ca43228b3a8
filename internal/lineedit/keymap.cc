/*
 * Builds the default key tables for emacs, vi-insert and vi-command, and looks up what a run of
 * keys does in them. Default starts an empty map, adds the keypad bindings all three share, then
 * the tables of the keymap asked for. Rows go in through Bind, where a later binding of the same
 * keys replaces an earlier one. Find takes strokes, as Stroke::Of makes them, and answers from the
 * sorted map; a single character with no binding falls to rules that depend on the keymap's id.
 * CommandNamed stands apart and turns a readline name into a command.
 */
#include "internal/lineedit/keymap.h"

#include <algorithm>
#include <array>
#include <utility>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

using Kind = Key::Kind;

// Keeps the low five bits, as a terminal does for Ctrl: 'A' (0x41) gives 0x01, ']' (0x5D) gives
// 0x1D and '@' (0x40) gives 0. DEL cannot be had this way, since '?' (0x3F) would give 0x1F, the
// same as '_', so kDel is its own constant.
constexpr char32_t ctrl(char letter) { return static_cast<char32_t>(letter) & 0x1F; }

constexpr char32_t kDel = 0x7F;
constexpr char32_t kEsc = 0x1B;

// One row of the name table. kNone and kEscape have no row, so no name leads to them; some rows,
// such as universal-argument and kill-whole-line, name commands that no default keymap binds.
struct Name {
  std::string_view name;
  Command command;
};

// Readline's names of the commands the editor has.
constexpr std::array kNames = {
    Name{"abort", Command::kAbort},
    Name{"accept-line", Command::kAcceptLine},
    Name{"backward-char", Command::kBackwardChar},
    Name{"backward-delete-char", Command::kBackwardDeleteChar},
    Name{"backward-kill-line", Command::kBackwardKillLine},
    Name{"backward-kill-word", Command::kBackwardKillWord},
    Name{"backward-word", Command::kBackwardWord},
    Name{"beginning-of-history", Command::kBeginningOfHistory},
    Name{"beginning-of-line", Command::kBeginningOfLine},
    Name{"capitalize-word", Command::kCapitalizeWord},
    Name{"character-search", Command::kCharacterSearch},
    Name{"character-search-backward", Command::kCharacterSearchBackward},
    Name{"clear-screen", Command::kClearScreen},
    Name{"complete", Command::kComplete},
    Name{"delete-char", Command::kDeleteChar},
    Name{"delete-horizontal-space", Command::kDeleteHorizontalSpace},
    Name{"digit-argument", Command::kDigitArgument},
    Name{"downcase-word", Command::kDowncaseWord},
    Name{"emacs-editing-mode", Command::kEmacsEditingMode},
    Name{"end-of-history", Command::kEndOfHistory},
    Name{"end-of-line", Command::kEndOfLine},
    Name{"exchange-point-and-mark", Command::kExchangePointAndMark},
    Name{"forward-char", Command::kForwardChar},
    Name{"forward-search-history", Command::kForwardSearchHistory},
    Name{"forward-word", Command::kForwardWord},
    Name{"history-search-backward", Command::kHistorySearchBackward},
    Name{"history-search-forward", Command::kHistorySearchForward},
    Name{"kill-line", Command::kKillLine},
    Name{"kill-whole-line", Command::kKillWholeLine},
    Name{"kill-word", Command::kKillWord},
    Name{"next-history", Command::kNextHistory},
    Name{"overwrite-mode", Command::kOverwriteMode},
    Name{"possible-completions", Command::kPossibleCompletions},
    Name{"previous-history", Command::kPreviousHistory},
    Name{"quoted-insert", Command::kQuotedInsert},
    Name{"reverse-search-history", Command::kReverseSearchHistory},
    Name{"revert-line", Command::kRevertLine},
    Name{"self-insert", Command::kSelfInsert},
    Name{"set-mark", Command::kSetMark},
    Name{"transpose-chars", Command::kTransposeChars},
    Name{"transpose-words", Command::kTransposeWords},
    Name{"undo", Command::kUndo},
    Name{"universal-argument", Command::kUniversalArgument},
    Name{"unix-line-discard", Command::kUnixLineDiscard},
    Name{"unix-word-rubout", Command::kUnixWordRubout},
    Name{"upcase-word", Command::kUpcaseWord},
    Name{"vi-append-eol", Command::kViAppendEol},
    Name{"vi-append-mode", Command::kViAppendMode},
    Name{"vi-arg-digit", Command::kViArgDigit},
    Name{"vi-change-case", Command::kViChangeCase},
    Name{"vi-change-char", Command::kViChangeChar},
    Name{"vi-change-to", Command::kViChangeTo},
    Name{"vi-char-search", Command::kViCharSearch},
    Name{"vi-column", Command::kViColumn},
    Name{"vi-delete", Command::kViDelete},
    Name{"vi-delete-to", Command::kViDeleteTo},
    Name{"vi-editing-mode", Command::kViEditingMode},
    Name{"vi-end-word", Command::kViEndWord},
    Name{"vi-eof-maybe", Command::kViEofMaybe},
    Name{"vi-first-print", Command::kViFirstPrint},
    Name{"vi-insert-beg", Command::kViInsertBeg},
    Name{"vi-insertion-mode", Command::kViInsertionMode},
    Name{"vi-movement-mode", Command::kViMovementMode},
    Name{"vi-next-word", Command::kViNextWord},
    Name{"vi-prev-word", Command::kViPrevWord},
    Name{"vi-put", Command::kViPut},
    Name{"vi-redo", Command::kViRedo},
    Name{"vi-replace", Command::kViReplace},
    Name{"vi-rubout", Command::kViRubout},
    Name{"vi-search", Command::kViSearch},
    Name{"vi-search-again", Command::kViSearchAgain},
    Name{"vi-subst", Command::kViSubst},
    Name{"vi-undo", Command::kViUndo},
    Name{"vi-unix-word-rubout", Command::kViUnixWordRubout},
    Name{"vi-yank-to", Command::kViYankTo},
    Name{"yank", Command::kYank},
    Name{"yank-last-arg", Command::kYankLastArg},
    Name{"yank-nth-arg", Command::kYankNthArg},
    Name{"yank-pop", Command::kYankPop},
};

// Folds ASCII letters only and ignores the locale; the hyphens and digits of a name, and bytes
// above 0x7F, come back unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes must be compared first: std::equal is given no end for `b` and would read past it if
// `b` were shorter.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// Leaves `control` false even for a control character, because the decoder puts Ctrl into the
// character itself: Ctrl-A is character 0x01, not 'a' with `control` set. Strokes compare field by
// field, so a row built otherwise would never match a typed key.
Stroke character(char32_t c, bool meta = false) {
  return Stroke{.kind = Kind::kCharacter, .character = c, .meta = meta};
}

// For keys that are no character: `character` stays 0 and `other` empty, just as Stroke::Of leaves
// them for these kinds.
Stroke terminalKey(Kind kind, bool meta, bool control) {
  return Stroke{.kind = kind, .meta = meta, .control = control};
}

// The bindings every keymap gives the keys of a terminal's keypad.
void bindTerminalKeys(Keymap& map) {
  // Find matches modifiers exactly and never drops one to try again, so each of the four
  // combinations needs its own binding. Without them Ctrl-Up or Alt-Home would do nothing.
  for (const bool meta : {false, true}) {
    for (const bool control : {false, true}) {
      // Alt, Ctrl or both turn Left and Right from a character's move into a word's; the other
      // keys of the loop do the same with or without them.
      const bool modified = meta || control;
      map.Bind({terminalKey(Kind::kUp, meta, control)}, Command::kPreviousHistory);
      map.Bind({terminalKey(Kind::kDown, meta, control)}, Command::kNextHistory);
      map.Bind({terminalKey(Kind::kLeft, meta, control)},
               modified ? Command::kBackwardWord : Command::kBackwardChar);
      map.Bind({terminalKey(Kind::kRight, meta, control)},
               modified ? Command::kForwardWord : Command::kForwardChar);
      map.Bind({terminalKey(Kind::kHome, meta, control)}, Command::kBeginningOfLine);
      map.Bind({terminalKey(Kind::kEnd, meta, control)}, Command::kEndOfLine);
    }
  }
  // Delete stands outside the loop because its combinations differ: plain deletes a character,
  // Ctrl kills a word, and with Alt it is left unbound, so Find gives kNone.
  map.Bind({terminalKey(Kind::kDelete, false, false)}, Command::kDeleteChar);
  map.Bind({terminalKey(Kind::kDelete, false, true)}, Command::kKillWord);
  // PgUp, PgDn: readline 8.2 binds them so in every keymap.
  map.Bind({Stroke{.kind = Kind::kOther, .other = "\x1b[5~"}}, Command::kHistorySearchBackward);
  // A kOther key is known by its whole byte sequence, so this matches just these bytes; a terminal
  // that sends another form for the key would need a binding of its own.
  map.Bind({Stroke{.kind = Kind::kOther, .other = "\x1b[6~"}}, Command::kHistorySearchForward);
}

// Insert, as readline 8.2 binds it where text is typed.
void bindInsertKey(Keymap& map) {
  map.Bind({Stroke{.kind = Kind::kOther, .other = "\x1b[2~"}}, Command::kOverwriteMode);
}

// Fills the emacs keymap in four parts: plain control characters, Meta keys, Meta digits and the
// pairs that begin with Ctrl-X. Printable characters have no rows, since Find makes them
// self-insert.
void bindEmacs(Keymap& map) {
  bindInsertKey(map);
  // A control character left out here runs nothing in emacs: Find's self-insert rule takes control
  // characters in vi-insert alone. Ctrl-X is left out on purpose of the pairs below, so that it
  // only begins them.
  const std::pair<char32_t, Command> controls[] = {
      {ctrl('@'), Command::kSetMark},
      {ctrl('A'), Command::kBeginningOfLine},
      {ctrl('B'), Command::kBackwardChar},
      {ctrl('D'), Command::kDeleteChar},
      {ctrl('E'), Command::kEndOfLine},
      {ctrl('F'), Command::kForwardChar},
      {ctrl('G'), Command::kAbort},
      {ctrl('H'), Command::kBackwardDeleteChar},  // Backspace on some terminals
      {kDel, Command::kBackwardDeleteChar},
      {ctrl('I'), Command::kComplete},
      {ctrl('J'), Command::kAcceptLine},
      {ctrl('M'), Command::kAcceptLine},
      {ctrl('K'), Command::kKillLine},
      {ctrl('L'), Command::kClearScreen},
      {ctrl('N'), Command::kNextHistory},
      {ctrl('P'), Command::kPreviousHistory},
      {ctrl('Q'), Command::kQuotedInsert},
      {ctrl('V'), Command::kQuotedInsert},
      {ctrl('R'), Command::kReverseSearchHistory},
      {ctrl('S'), Command::kForwardSearchHistory},
      {ctrl('T'), Command::kTransposeChars},
      {ctrl('U'), Command::kUnixLineDiscard},
      {ctrl('W'), Command::kUnixWordRubout},
      {ctrl('Y'), Command::kYank},
      {ctrl(']'), Command::kCharacterSearch},
      {ctrl('_'), Command::kUndo},
      {kEsc, Command::kEscape},
  };
  for (const auto& [c, command] : controls) map.Bind({character(c)}, command);

  // Letters are listed small only, since Find looks up Alt with a capital as Alt with the small
  // letter. Both DEL and Ctrl-H appear because terminals differ in what Backspace sends. The kEsc
  // row is ESC ESC, which the decoder gives as one key, Escape with Meta.
  const std::pair<char32_t, Command> metas[] = {
      {U'b', Command::kBackwardWord},
      {U'f', Command::kForwardWord},
      {U'd', Command::kKillWord},
      {kDel, Command::kBackwardKillWord},
      {ctrl('H'), Command::kBackwardKillWord},
      {U'y', Command::kYankPop},
      {U'.', Command::kYankLastArg},
      {U'_', Command::kYankLastArg},
      {ctrl('Y'), Command::kYankNthArg},
      {U't', Command::kTransposeWords},
      {U'u', Command::kUpcaseWord},
      {U'l', Command::kDowncaseWord},
      {U'c', Command::kCapitalizeWord},
      {U'r', Command::kRevertLine},
      {ctrl('R'), Command::kRevertLine},
      {U'<', Command::kBeginningOfHistory},
      {U'>', Command::kEndOfHistory},
      {U'-', Command::kDigitArgument},
      {U' ', Command::kSetMark},
      {U'\\', Command::kDeleteHorizontalSpace},
      {ctrl(']'), Command::kCharacterSearchBackward},
      {ctrl('J'), Command::kViEditingMode},
      {ctrl('G'), Command::kAbort},
      {U'?', Command::kPossibleCompletions},
      {U'=', Command::kPossibleCompletions},
      {kEsc, Command::kComplete},
  };
  // Meta makes one stroke, not two: the decoder has already joined ESC to the key after it, so a
  // binding spelled as Escape followed by 'b' would not match Alt-b.
  for (const auto& [c, command] : metas) map.Bind({character(c, true)}, command);
  // All ten digits start an argument here, zero included, unlike the vi-command digits below.
  for (char32_t digit = U'0'; digit <= U'9'; ++digit) {
    map.Bind({character(digit, true)}, Command::kDigitArgument);
  }

  // Ctrl-X has no binding of its own, so Find answers it with `longer` set and `bound` false, and
  // the next key decides. A pair that is not listed gives kNone, because the self-insert rule
  // looks at single keys only.
  const Stroke ctrl_x = character(ctrl('X'));
  map.Bind({ctrl_x, character(ctrl('U'))}, Command::kUndo);
  map.Bind({ctrl_x, character(ctrl('X'))}, Command::kExchangePointAndMark);
  map.Bind({ctrl_x, character(ctrl('G'))}, Command::kAbort);
  map.Bind({ctrl_x, character(kDel)}, Command::kBackwardKillLine);
}

// Keys both vi keymaps give the same meaning.
void bindViCommon(Keymap& map) {
  // None of these keys appears again in the two vi tables that follow. A key added to both would
  // take the later table's command, since both callers bind this one first.
  const std::pair<char32_t, Command> controls[] = {
      {ctrl('D'), Command::kViEofMaybe},
      {ctrl('J'), Command::kAcceptLine},
      {ctrl('M'), Command::kAcceptLine},
      {ctrl('R'), Command::kReverseSearchHistory},
      {ctrl('S'), Command::kForwardSearchHistory},
      {ctrl('T'), Command::kTransposeChars},
      {ctrl('U'), Command::kUnixLineDiscard},
      {ctrl('V'), Command::kQuotedInsert},
      {ctrl('W'), Command::kViUnixWordRubout},
      {ctrl('Y'), Command::kYank},
      {ctrl('_'), Command::kViUndo},
  };
  for (const auto& [c, command] : controls) map.Bind({character(c)}, command);
}

void bindViInsert(Keymap& map) {
  bindViCommon(map);
  bindInsertKey(map);
  // Ctrl-N and Ctrl-P are bound to kNone rather than left out. Find then reports them as bound and
  // stops; without the rows they would fall to the self-insert rule and type 0x0E and 0x10 into
  // the line.
  const std::pair<char32_t, Command> controls[] = {
      {ctrl('H'), Command::kBackwardDeleteChar},
      {kDel, Command::kBackwardDeleteChar},
      {ctrl('I'), Command::kComplete},
      {ctrl('N'), Command::kNone},  // readline's menu completion, which the editor has not
      {ctrl('P'), Command::kNone},
      {kEsc, Command::kViMovementMode},
  };
  for (const auto& [c, command] : controls) map.Bind({character(c)}, command);
}

// Nothing types itself in this keymap, so a character does something only if it has a row; 'q' and
// DEL have none and give kNone.
void bindViCommand(Keymap& map) {
  bindViCommon(map);
  // Capitals need rows of their own, since Find folds case only for Alt. Where both letters of a
  // pair share a command, as with 'w' and 'W', the keymap does not tell them apart.
  const std::pair<char32_t, Command> keys[] = {
      {ctrl('E'), Command::kEmacsEditingMode},
      {ctrl('G'), Command::kAbort},
      {ctrl('H'), Command::kBackwardChar},
      {ctrl('K'), Command::kKillLine},
      {ctrl('L'), Command::kClearScreen},
      {ctrl('N'), Command::kNextHistory},
      {ctrl('P'), Command::kPreviousHistory},
      {ctrl('Q'), Command::kQuotedInsert},
      {kEsc, Command::kEscape},
      {U' ', Command::kForwardChar},
      {U'$', Command::kEndOfLine},
      {U'+', Command::kNextHistory},
      {U',', Command::kViCharSearch},
      {U'-', Command::kPreviousHistory},
      {U'.', Command::kViRedo},
      {U'/', Command::kViSearch},
      {U'0', Command::kBeginningOfLine},
      {U';', Command::kViCharSearch},
      {U'?', Command::kViSearch},
      {U'A', Command::kViAppendEol},
      {U'B', Command::kViPrevWord},
      {U'C', Command::kViChangeTo},
      {U'D', Command::kViDeleteTo},
      {U'E', Command::kViEndWord},
      {U'F', Command::kViCharSearch},
      {U'I', Command::kViInsertBeg},
      {U'N', Command::kViSearchAgain},
      {U'P', Command::kViPut},
      {U'R', Command::kViReplace},
      {U'S', Command::kViSubst},
      {U'T', Command::kViCharSearch},
      {U'U', Command::kRevertLine},
      {U'W', Command::kViNextWord},
      {U'X', Command::kViRubout},
      {U'Y', Command::kViYankTo},
      {U'^', Command::kViFirstPrint},
      {U'a', Command::kViAppendMode},
      {U'b', Command::kViPrevWord},
      {U'c', Command::kViChangeTo},
      {U'd', Command::kViDeleteTo},
      {U'e', Command::kViEndWord},
      {U'f', Command::kViCharSearch},
      {U'h', Command::kBackwardChar},
      {U'i', Command::kViInsertionMode},
      {U'j', Command::kNextHistory},
      {U'k', Command::kPreviousHistory},
      {U'l', Command::kForwardChar},
      {U'n', Command::kViSearchAgain},
      {U'p', Command::kViPut},
      {U'r', Command::kViChangeChar},
      {U's', Command::kViSubst},
      {U't', Command::kViCharSearch},
      {U'u', Command::kViUndo},
      {U'w', Command::kViNextWord},
      {U'x', Command::kViDelete},
      {U'y', Command::kViYankTo},
      {U'|', Command::kViColumn},
      {U'~', Command::kViChangeCase},
  };
  for (const auto& [c, command] : keys) map.Bind({character(c)}, command);
  // Starts at 1, because '0' is bound above to the beginning of the line and binding it here would
  // replace that.
  for (char32_t digit = U'1'; digit <= U'9'; ++digit) {
    map.Bind({character(digit)}, Command::kViArgDigit);
  }
}

}  // namespace

// Scans the table in order and returns the first match. An unknown or empty name gives nullopt,
// which differs from kNone, a command that a key can be bound to.
std::optional<Command> CommandNamed(std::string_view name) {
  for (const Name& entry : kNames) {
    if (sameIgnoringCase(entry.name, name)) return entry.command;
  }
  return std::nullopt;
}

// Keeps what bindings compare and drops the rest. Since `pasted` is lost, a pasted 'a' and a typed
// 'a' give equal strokes; a caller that treats them differently must look at the Key.
Stroke Stroke::Of(const Key& key) {
  Stroke stroke{.kind = key.kind, .meta = key.meta, .control = key.control};
  if (key.kind == Kind::kCharacter) stroke.character = key.character;
  // Bytes are copied for kOther alone. Copied for Home as well, they would make ESC [ 1 ~ and ESC
  // [ H two different strokes, and one binding would no longer cover both.
  if (key.kind == Kind::kOther) stroke.other = key.bytes;
  return stroke;
}

// The id is stored in the map as well as choosing its tables, because Find needs it to decide
// which unbound characters type themselves.
Keymap Keymap::Default(Id id) {
  Keymap map(id);
  bindTerminalKeys(map);
  switch (id) {
    case Id::kEmacs:
      bindEmacs(map);
      break;
    case Id::kViInsert:
      bindViInsert(map);
      break;
    case Id::kViCommand:
      bindViCommand(map);
      break;
  }
  return map;
}

// An empty sequence is ignored, as it would be a prefix of every binding. Binding to kNone keeps
// an entry, which is not the same as having none: Find then skips its fallback rules.
void Keymap::Bind(std::vector<Stroke> keys, Command command) {
  if (!keys.empty()) bindings_[std::move(keys)] = command;
}

Keymap::Match Keymap::Find(std::span<const Stroke> keys) const {
  Match match;
  const std::vector<Stroke> wanted(keys.begin(), keys.end());
  // Vectors sort element by element, with a prefix before what extends it, so the bindings that
  // begin with `wanted` stand together right from this point. Looking at one or two entries is
  // therefore enough.
  const auto at = bindings_.lower_bound(wanted);
  if (at != bindings_.end() && at->first == wanted) {
    match.bound = true;
    match.command = at->second;
  }
  // If `keys` are bound, the candidate for a longer binding is the entry after them; if not, `at`
  // is already the first entry past `wanted`. For Ctrl-X in emacs that is Ctrl-X Ctrl-G, so
  // `longer` is true.
  const auto next = match.bound ? std::next(at) : at;
  // The size test must precede std::equal, which reads as many strokes from the candidate as
  // `wanted` has.
  match.longer = next != bindings_.end() && next->first.size() > wanted.size() &&
                 std::equal(wanted.begin(), wanted.end(), next->first.begin());
  // The fallback rules serve a single key that is neither bound nor the start of a binding, so an
  // explicit binding, even to kNone, wins over them.
  if (match.bound || match.longer || keys.size() != 1) return match;

  const Stroke& key = keys.front();
  if (key.kind != Kind::kCharacter) return match;
  // Reached only if Alt with the capital has no binding itself. Alt-B: 0x42 - 0x41 + 0x61 = 0x62,
  // so 'b' is looked up with Meta; being small, it cannot come through here again.
  if (key.meta && key.character >= U'A' && key.character <= U'Z') {
    const Stroke small = character(key.character - U'A' + U'a', true);
    return Find(std::span(&small, 1));
  }
  const bool control = unicode::IsControl(key.character);
  // Printable characters type themselves in emacs and vi-insert, control characters in vi-insert
  // only: 0x05 is self-insert there if unbound, while 'q' in vi-command stays kNone. Alt with a
  // character never types it.
  if (!key.meta && ((!control && id_ != Id::kViCommand) || (control && id_ == Id::kViInsert))) {
    match.command = Command::kSelfInsert;
  }
  // `bound` stays false even for self-insert, so a caller must read `command` to learn that the
  // key types itself.
  return match;
}

}  // namespace cli::lineedit
