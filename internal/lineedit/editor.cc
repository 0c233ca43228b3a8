/*
 * Turns keys into edits of one line and reports whether editing goes on, the line was entered,
 * input ended or the line grew too long. Press takes runs of plain or pasted text in one go and
 * gives other keys to press, where a pending quote or search has first claim. What is left goes
 * through dispatch, which matches key sequences to commands, then act, which handles numeric
 * arguments and vi's command mode, and run, which carries the command out. Begin clears this
 * pending state for a new line, while the history stays.
 */
#include "internal/lineedit/editor.h"

#include <algorithm>
#include <utility>

#include "internal/common/trim.h"
#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

constexpr std::size_t kHistoryEntries = 1000;
// A larger numeric argument is dropped, with the bell.
constexpr int kLargestArgument = 1000000;
constexpr char32_t kCtrlD = 0x04;
constexpr char32_t kCtrlG = 0x07;
constexpr char32_t kEsc = 0x1B;

// A key that types its character.
bool text(const Key& key) {
  return key.kind == Key::Kind::kCharacter && !key.meta && !key.pasted &&
         !unicode::IsControl(key.character);
}

// Press treats such a key as Enter, which is why a pasted run stops short of it.
bool pastedLineEnd(const Key& key) {
  return key.pasted && (key.character == U'\r' || key.character == U'\n');
}

// The words of `line`, parted by blanks.
std::vector<std::u32string> wordsOf(std::u32string_view line) {
  std::vector<std::u32string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && unicode::IsBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !unicode::IsBlank(line[at])) ++at;
    // Blanks at the end leave `start` at the end of the line, so they add no empty word: "a  b "
    // gives "a" and "b".
    if (at > start) words.emplace_back(line.substr(start, at - start));
  }
  return words;
}

// A failed search backward for "ab" reads (failed reverse-i-search)`ab': and is then followed by
// the line.
std::u32string searchPrompt(bool forward, bool failed, std::u32string_view query) {
  std::u32string prompt = failed ? U"(failed " : U"(";
  prompt += forward ? U"i-search)`" : U"reverse-i-search)`";
  prompt += query;
  prompt += U"': ";
  return prompt;
}

char32_t folded(char32_t c, bool ignore_case) { return ignore_case ? unicode::ToLower(c) : c; }

// The length of the prefix `a` and `b` share.
std::size_t shared(std::u32string_view a, std::u32string_view b, bool ignore_case) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && folded(a[n], ignore_case) == folded(b[n], ignore_case)) {
    ++n;
  }
  return n;
}

}  // namespace

// mode_ is worked out from settings_, so the class has to declare settings_ before it: members are
// set up in the order of their declaration.
Editor::Editor(std::u32string prompt, std::size_t longest_line, Completer complete,
               Settings settings)
    : prompt_(std::move(prompt)),
      longest_line_(longest_line),
      complete_(std::move(complete)),
      settings_(std::move(settings)),
      mode_(settings_.editing_mode == EditingMode::kVi ? Mode::kViInsert : Mode::kEmacs) {}

void Editor::Begin() {
  line_.Reset({});
  // An index one past the last entry stands for the line being typed; browse and find rely on
  // this.
  browsing_ = history_.size();
  edited_.clear();  // recalled lines as they were
  search_.reset();
  sequence_.clear();
  strokes_.clear();
  shadowed_.reset();
  argument_.reset();
  quoting_.reset();
  seeking_.reset();
  last_command_ = Command::kNone;
  completion_changed_ = false;
  effects_ = {};
  vi_ = {};
  vi_stage_ = ViStage::kCommand;
  vi_search_.reset();
  vi_began_ = false;
  overwriting_ = false;
  overwritten_.clear();
  // After either vi mode, command mode included, the new line begins as if `i` had been pressed.
  if (mode_ != Mode::kEmacs) startInserting({.command = Command::kViInsertionMode, .key = U'i'});
}

// `used` tells the caller how many keys were taken. It can be fewer than were given, as an entered
// line ends the call, and the rest then belong to the next line.
Editor::Outcome Editor::Press(std::span<const Key> keys, std::size_t& used) {
  used = 0;
  while (used < keys.size()) {
    Outcome outcome = Outcome::kEditing;
    // Holds for the very next key. A pasted CR LF is one Enter, even when its halves come in
    // separate calls: the CR enters the line and the LF after it does nothing, while an LF on its
    // own does enter. Begin leaves this flag alone, since the LF may arrive after it.
    const bool after_cr = std::exchange(after_pasted_cr_, false);
    if (pastedLineEnd(keys[used])) {  // Enter, as typed
      const char32_t end = keys[used++].character;
      after_pasted_cr_ = end == U'\r';
      if (end == U'\r' || !after_cr) outcome = press(Key{.character = U'\r'});
    } else if (keys[used].pasted) {
      std::u32string run;
      for (; used < keys.size() && keys[used].pasted && !pastedLineEnd(keys[used]); ++used) {
        run += keys[used].character;
      }
      // The run goes in as a whole, without its keys being looked up as commands.
      paste(run);
    } else if (text(keys[used]) && mode_ != Mode::kViCommand && !search_ && !vi_search_ &&
               !quoting_ && !seeking_ && !argument_ && strokes_.empty() &&
               keymap().Find(std::vector{Stroke::Of(keys[used])}).command == Command::kSelfInsert) {
      // This shortcut goes round press, so it is open only while nothing there could claim the
      // key: no search, quote, argument or half-typed sequence.
      std::u32string run;
      for (; used < keys.size() && text(keys[used]) &&
             keymap().Find(std::vector{Stroke::Of(keys[used])}).command == Command::kSelfInsert;
           ++used) {
        run += keys[used].character;
      }
      type(run);
      // run, which otherwise records the command, was not called. Without this a yank-pop after
      // typing would still seem to follow the yank.
      last_command_ = Command::kSelfInsert;
    } else {
      outcome = press(keys[used++]);
    }
    // Checked as the text arrives, so that no paste can make the line outgrow its limit.
    if (line_.bytes() > longest_line_) return Outcome::kTooLong;
    if (outcome != Outcome::kEditing) return outcome;
  }
  return Outcome::kEditing;
}

// Settles a sequence that could have grown longer: when the keys so far were bound themselves,
// their command runs now. When they were not, they stay pending.
Editor::Outcome Editor::Expire() {
  if (!shadowed_) return Outcome::kEditing;
  const Command command = *shadowed_;
  const Key first = sequence_.front();
  sequence_.clear();
  strokes_.clear();
  shadowed_.reset();
  const Outcome outcome = act(command, first);
  return line_.bytes() > longest_line_ ? Outcome::kTooLong : outcome;
}

Editor::View Editor::Shown() const {
  std::u32string shown;
  if (search_) {
    shown = searchPrompt(search_->forward, search_->failed, search_->query);
  } else if (vi_search_) {  // the text sought stands in the line's place
    // As in readline's vi mode, `/` goes back through the history and `?` forward.
    shown = prompt_ + (vi_search_->forward ? U"?" : U"/") + vi_search_->query;
    return {shown, shown.size()};
  } else if (argument_ ||
             (mode_ == Mode::kViCommand && vi_.counted && vi_stage_ == ViStage::kCommand)) {
    long value = static_cast<long>(vi_.count);
    if (argument_) {
      // Until a digit is typed the multiplier is shown: 4 after one universal-argument, 16 after
      // two, and -1 after Alt and a minus.
      value = argument_->digits ? argument_->value : argument_->multiplier;
      if (argument_->negative) value = -value;
    }
    shown = unicode::FromUtf8("(arg: " + std::to_string(value) + ") ");
  } else {
    shown = prompt_;
  }
  // Counted from the start of the whole text: with the prompt "> " and the line's cursor at 1 it
  // is 3.
  const std::size_t cursor = shown.size() + line_.cursor();
  shown += line_.text();
  return {std::move(shown), cursor};
}

const Keymap& Editor::keymap() const {
  switch (mode_) {
    case Mode::kEmacs:
      return settings_.keymaps.emacs;
    case Mode::kViInsert:
      return settings_.keymaps.vi_insert;
    case Mode::kViCommand:
      break;
  }
  return settings_.keymaps.vi_command;
}

// Stops as soon as the copies pass the longest line, so a count of a million builds no huge
// string, yet the result is still long enough for the line to be reported as too long. With a
// limit of 10 bytes, a text of 4 bytes is copied three times.
std::u32string Editor::repeated(std::u32string_view text, std::size_t count) const {
  const std::size_t bytes = unicode::Utf8Size(text);
  std::u32string out;
  for (std::size_t i = 0, size = 0; i < count && size <= longest_line_ && bytes > 0; ++i) {
    out += text;
    size += bytes;
  }
  return out;
}

Editor::Outcome Editor::press(const Key& key) {
  // The tests in this method stand in order of claim. The key after quoted-insert is text whatever
  // it is bound to, so it comes before the searches and the end of input, and its bytes go in as
  // they came.
  if (quoting_) {
    const std::u32string typed = repeated(unicode::FromUtf8(key.bytes), quoting_->times());
    quoting_.reset();
    line_.Insert(typed);
    if (mode_ == Mode::kViInsert) inserted_ += typed;
    last_command_ = Command::kQuotedInsert;
    return Outcome::kEditing;
  }
  if (seeking_) {
    // Cleared before it is used, so the wait ends with this key whatever it is. Escape and keys
    // without a plain character drop the search in silence, Ctrl-G with the bell.
    const auto [command, count] = *std::exchange(seeking_, std::nullopt);
    last_command_ = command;
    const bool plain = key.kind == Key::Kind::kCharacter && !key.meta;
    if (plain && key.character != kEsc && key.character != kCtrlG) {
      searchCharacter(key.character, command == Command::kCharacterSearch, count);
    } else if (plain && key.character == kCtrlG) {
      bell();
    }
    return Outcome::kEditing;
  }
  const Command command = keymap().Find(std::vector{Stroke::Of(key)}).command;
  if (search_) return searchKey(key, command);
  if (vi_search_) {
    viSearchKey(key);
    return Outcome::kEditing;
  }
  // readline's end of input: the terminal's end-of-file key on an empty line, whatever it
  // is bound to, unless a numeric argument is being typed for it.
  if (key.kind == Key::Kind::kCharacter && key.character == kCtrlD && !key.meta &&
      line_.text().empty() && strokes_.empty() && !argument_) {
    return Outcome::kEnded;
  }
  return dispatch(key);
}

// Collects keys until the keymap has no longer binding that begins with them. If both `a` and `a
// b` are bound, `a` waits in shadowed_; a `c` after it then runs the command of `a` and is itself
// pressed afresh.
Editor::Outcome Editor::dispatch(const Key& key) {
  if (mode_ != Mode::kEmacs && key.meta && strokes_.empty() && key.kind == Key::Kind::kCharacter) {
    const Keymap::Match match = keymap().Find(std::vector{Stroke::Of(key)});
    if (!match.bound && !match.longer) {  // vi has no Alt keys: Escape, then the key
      const Key escape{.character = kEsc, .bytes = "\x1b"};
      const Outcome outcome = act(keymap().Find(std::vector{Stroke::Of(escape)}).command, escape);
      if (outcome != Outcome::kEditing) return outcome;
      // The Escape may have changed the mode, so the bare key goes back through press and is
      // looked up in the keymap that holds now. Its first byte, the escape, goes too.
      Key plain = key;
      plain.meta = false;
      plain.bytes = key.bytes.substr(std::min<std::size_t>(1, key.bytes.size()));
      return press(plain);
    }
  }
  strokes_.push_back(Stroke::Of(key));
  sequence_.push_back(key);
  const Keymap::Match match = keymap().Find(strokes_);
  if (match.longer) {  // a longer binding may follow
    shadowed_ = match.bound ? std::optional(match.command) : std::nullopt;
    return Outcome::kEditing;
  }
  const std::optional<Command> before = std::exchange(shadowed_, std::nullopt);
  const Key first = sequence_.front();
  // A single key counts as whole even when it is unbound, as a sequence needs two keys to be
  // broken off.
  const bool whole = match.bound || strokes_.size() == 1;
  sequence_.clear();
  strokes_.clear();
  if (whole) return act(match.command, key);
  if (!before) {  // a binding begun, then a key that none goes on with: both are dropped
    bell();
    return Outcome::kEditing;
  }
  // The keys before this one were bound themselves: they act, and this key afresh.
  const Outcome outcome = act(*before, first);
  return outcome == Outcome::kEditing ? press(key) : outcome;
}

Editor::Outcome Editor::act(Command command, const Key& key) {
  // An open argument sees the key first, so the digits after Alt-4 extend the number and are not
  // typed. A key it does not take goes on as a command, with the argument as its count.
  if (argument_ && argumentKey(key, command)) return Outcome::kEditing;
  if (mode_ == Mode::kViCommand) return viKey(key, command);
  if (command == Command::kDigitArgument || command == Command::kUniversalArgument) {
    argument_ = Argument{.multiplier = command == Command::kUniversalArgument ? 4 : 1};
    // The key that opens the argument is also its first digit or its minus: Alt-4 has to give 4.
    if (command == Command::kDigitArgument) argumentKey(key, command);
    return Outcome::kEditing;
  }
  return run(command, key, takeCount());
}

// Returns whether the key became part of the argument. On false, argument_ is left open for
// whoever handles the command.
bool Editor::argumentKey(const Key& key, Command command) {
  Argument& argument = *argument_;
  const bool character = key.kind == Key::Kind::kCharacter && !key.pasted;
  // Plain digits count once an argument is open; digits with Alt do so when they are bound to
  // digit-argument.
  const bool as_digit = character && (!key.meta || command == Command::kDigitArgument);
  if (as_digit && key.character >= U'0' && key.character <= U'9') {
    argument.value = argument.value * 10 + static_cast<int>(key.character - U'0');
    argument.digits = true;
    // Checked after each digit, so the value was at most 1000000 before this one and reaches
    // 10000009 at most, well inside an int.
    if (argument.value > kLargestArgument) {
      argument_.reset();
      bell();
    }
    return true;
  }
  if (as_digit && key.character == U'-' && !argument.digits) {
    argument.negative = true;
    return true;
  }
  switch (command) {
    case Command::kUniversalArgument:
      // After digits the key is no longer part of this number. Outside vi's command mode, act then
      // starts a new argument with the multiplier 4.
      if (argument.digits) return false;
      argument.multiplier = std::min(argument.multiplier * 4, kLargestArgument);
      return true;
    case Command::kDigitArgument:  // Alt-- after digits: an argument afresh
      argument = Argument{.negative = true};
      return true;
    case Command::kAbort:
      argument_.reset();
      bell();
      return true;
    default:
      return false;
  }
}

// Takes the argument away, so that it serves one command. `given` lets a command tell an argument
// of 1 from none at all: the delete commands kill in the first case and merely delete in the
// second.
Editor::Count Editor::takeCount() {
  if (!argument_) return {};
  const Argument argument = *std::exchange(argument_, std::nullopt);
  const int value = argument.digits ? argument.value : argument.multiplier;
  return {.value = argument.negative ? -value : value, .given = true};
}

void Editor::type(std::u32string_view text) {
  if (mode_ == Mode::kViInsert) inserted_ += text;
  if (!overwriting_) {
    line_.Type(text);
    return;
  }
  for (const char32_t c : text) {
    const std::size_t at = line_.cursor();
    const std::size_t end = line_.Next(at);
    // Keeps the place and the text that each new character covers, in the order of typing, for
    // overwriteBack.
    overwritten_.emplace_back(at, line_.text().substr(at, end - at));
    line_.Replace(at, end, std::u32string(1, c));
  }
}

// Drops a pending quote, character search or key sequence, then adds the text to whatever is open:
// the vi search, the history search or the line. searchKey also uses it to add one typed character
// to its query.
void Editor::paste(std::u32string_view text) {
  quoting_.reset();
  seeking_.reset();
  sequence_.clear();
  strokes_.clear();
  shadowed_.reset();
  last_command_ = Command::kSelfInsert;
  if (vi_search_) {
    vi_search_->query += text;
    if (unicode::Utf8Size(vi_search_->query) > longest_line_) {  // longer than any line
      vi_search_->query.resize(longest_line_);
    }
    return;
  }
  if (!search_) {
    if (mode_ == Mode::kViInsert) inserted_ += text;
    line_.Insert(text);  // one step to undo
    return;
  }
  search_->query += text;
  if (search_->failed) {  // a longer text is found nowhere either
    bell();
  } else {
    // Starts at the present match, which therefore stays if it holds the longer text as well.
    find(false);
  }
  if (unicode::Utf8Size(search_->query) > longest_line_) {  // longer than any line
    search_->query.resize(longest_line_);
  }
}

Editor::Outcome Editor::run(Command command, const Key& key, Count count) {
  // Swapped at the start, since some commands depend on the one before: a second Tab may list,
  // yank-pop needs a yank, and yank-last-arg goes on to an older line.
  const Command previous = std::exchange(last_command_, command);
  const std::size_t cursor = line_.cursor();
  // A negative count turns a command round. Its sign is kept here and its size in `times`, so
  // forward-char with -3 compares true with true below and moves left by three.
  const bool back = count.value < 0;
  const std::size_t times = back ? static_cast<std::size_t>(-count.value) : count.times();
  // What vi's . types again is the text typed since the insertion's last other edit or
  // move, as readline keeps it (Backspace takes from it instead).
  if (mode_ == Mode::kViInsert && command != Command::kNone && command != Command::kSelfInsert &&
      command != Command::kBackwardDeleteChar && command != Command::kQuotedInsert &&
      command != Command::kViMovementMode && command != Command::kAbort) {
    inserted_.clear();
  }
  switch (command) {
    case Command::kNone:
    case Command::kEscape:
    case Command::kDigitArgument:
    case Command::kUniversalArgument:
      break;
    case Command::kSelfInsert:
      if (key.kind == Key::Kind::kCharacter)
        type(repeated(std::u32string(1, key.character), count.times()));
      break;
    case Command::kAcceptLine:
    case Command::kViEofMaybe:
      return accept();
    case Command::kComplete:
    case Command::kPossibleCompletions:
      complete(command == Command::kPossibleCompletions, previous == Command::kComplete);
      break;
    case Command::kDeleteChar:
    case Command::kBackwardDeleteChar: {
      // With a negative count the two commands change places: delete-char with -2 takes the two
      // characters before the cursor.
      const bool forward = (command == Command::kDeleteChar) != back;
      if (forward ? line_.cursor() == line_.text().size() : line_.cursor() == 0) bell();
      if (count.given) {  // readline kills what an argument deletes
        std::size_t to = cursor;
        for (std::size_t i = 0; i < times && to != (forward ? line_.text().size() : 0); ++i) {
          to = forward ? line_.Next(to) : line_.Previous(to);
        }
        line_.Kill(std::min(cursor, to), std::max(cursor, to), !forward);
      } else if (overwriting_ && !forward) {
        overwriteBack();
        if (cursor == 0) bell();
      } else {
        if (mode_ == Mode::kViInsert && !forward && !inserted_.empty()) inserted_.pop_back();
        forward ? line_.DeleteForward() : line_.DeleteBack();
      }
      break;
    }
    case Command::kBeginningOfLine:
      line_.Home();
      break;
    case Command::kEndOfLine:
      line_.End();
      break;
    case Command::kBackwardChar:
    case Command::kForwardChar:
      ((command == Command::kForwardChar) != back) ? line_.Right(times) : line_.Left(times);
      break;
    case Command::kBackwardWord:
    case Command::kForwardWord:
      ((command == Command::kForwardWord) != back) ? line_.WordRight(times) : line_.WordLeft(times);
      break;
    case Command::kUnixWordRubout:
      line_.KillToBlankBack(times);
      break;
    case Command::kViUnixWordRubout: {
      std::size_t start = cursor;
      for (std::size_t i = 0; i < times && start > 0; ++i) {
        start = vi::UnixWordStart(line_.text(), start);
      }
      if (start == cursor) bell();
      line_.Kill(start, cursor, true, mode_ == Mode::kEmacs);
      break;
    }
    case Command::kBackwardKillWord:
    case Command::kKillWord:
      ((command == Command::kKillWord) != back) ? line_.KillWordForward(times)
                                                : line_.KillWordBack(times);
      break;
    case Command::kUnixLineDiscard:
      line_.KillToStart();
      break;
    case Command::kBackwardKillLine:
    case Command::kKillLine:
      ((command == Command::kKillLine) != back) ? line_.KillToEnd() : line_.KillToStart();
      break;
    case Command::kKillWholeLine:
      line_.Kill(0, line_.text().size(), false);
      break;
    case Command::kYank:
      if (!line_.Yank()) bell();
      break;
    case Command::kYankPop:
      // Looks at `previous`, because last_command_ already names this command. What gets replaced
      // is the text just yanked, so another command in between rules it out.
      if ((previous != Command::kYank && previous != Command::kYankPop) || !line_.YankPop()) {
        bell();
      }
      break;
    case Command::kYankLastArg:
    case Command::kYankNthArg:
      yankArgument(count, command == Command::kYankNthArg,
                   command == Command::kYankLastArg && previous == Command::kYankLastArg);
      break;
    case Command::kTransposeChars:
      if (!line_.TransposeCharacters(count.value)) bell();
      break;
    case Command::kTransposeWords:
      if (!line_.TransposeWords(times)) bell();
      break;
    case Command::kUpcaseWord:
      line_.UpcaseWord(count.value);
      break;
    case Command::kDowncaseWord:
      line_.DowncaseWord(count.value);
      break;
    case Command::kCapitalizeWord:
      line_.CapitalizeWord(count.value);
      break;
    case Command::kUndo:
    case Command::kViUndo:
      // A count of 0 still undoes one step.
      for (std::size_t i = 0; i < std::max<std::size_t>(times, 1); ++i) {
        if (!line_.Undo()) {
          bell();
          break;
        }
      }
      break;
    case Command::kRevertLine: {
      const bool reverted = line_.RevertAll();
      // Undoing is not enough on a history entry, since the line may have been recalled with
      // earlier edits. The entry's own text is loaded again and the kept edits are forgotten.
      if (browsing_ < history_.size()) line_.Reset(unicode::FromUtf8(history_[browsing_]));
      edited_.erase(browsing_);
      if (reverted && mode_ != Mode::kEmacs) line_.Home();  // vi's U, as readline's
      break;
    }
    case Command::kPreviousHistory:
    case Command::kNextHistory: {
      const bool older = (command == Command::kPreviousHistory) != back;
      // Cut to what is left in that direction. With 5 entries, next-history with 3 from entry 4
      // takes one step, to 5, the line being typed. Running out rings the bell only towards older
      // lines.
      const std::size_t steps = std::min(times, older ? browsing_ : history_.size() - browsing_);
      if (steps == 0 && older) bell();
      if (steps > 0) browse(older ? browsing_ - steps : browsing_ + steps);
      break;
    }
    case Command::kBeginningOfHistory:
      if (!history_.empty()) browse(0);
      break;
    case Command::kEndOfHistory:
      browse(history_.size());
      break;
    case Command::kHistorySearchBackward:
    case Command::kHistorySearchForward:
      searchPrefix((command == Command::kHistorySearchForward) != back, times);
      break;
    case Command::kReverseSearchHistory:
    case Command::kForwardSearchHistory:
      // The search puts history entries in the line's place, so edits are kept first. The `before`
      // fields are what an abort goes back to.
      keepEdits();
      search_ = Search{.forward = command == Command::kForwardSearchHistory,
                       .entry = browsing_,
                       .at = cursor,
                       .before = line_.text(),
                       .before_cursor = cursor,
                       .before_browsing = browsing_};
      break;
    case Command::kAbort:
      bell();
      break;
    case Command::kQuotedInsert:
      quoting_ = count;
      break;
    case Command::kOverwriteMode:
      // An argument sets the mode by its sign, with 0 meaning off; without one the command
      // switches it over.
      overwriting_ = count.given ? count.value > 0 : !overwriting_;
      overwritten_.clear();
      break;
    case Command::kClearScreen:
      effects_.clear_screen = true;
      break;
    case Command::kSetMark:
      line_.SetMark(count.given ? static_cast<std::size_t>(std::max(count.value, 0)) : cursor);
      break;
    case Command::kExchangePointAndMark:
      line_.ExchangePointAndMark();
      break;
    case Command::kDeleteHorizontalSpace:
      deleteHorizontalSpace();
      break;
    case Command::kCharacterSearch:
    case Command::kCharacterSearchBackward:
      seeking_ = {command, count};
      break;
    case Command::kViEditingMode:
      if (mode_ == Mode::kEmacs) {
        mode_ = Mode::kViInsert;
        startInserting({.command = Command::kViInsertionMode, .key = U'i'});
      }
      break;
    case Command::kEmacsEditingMode:
      if (mode_ == Mode::kViInsert) stopInserting();
      mode_ = Mode::kEmacs;
      break;
    case Command::kViMovementMode:
      if (mode_ == Mode::kViInsert) toCommandMode();
      break;
    default:  // a vi command an inputrc bound in another keymap
      return runVi({.command = command,
                    .key = key.kind == Key::Kind::kCharacter ? key.character : U'\0',
                    .count = std::max<std::size_t>(times, 1),
                    .counted = count.given});
  }
  return Outcome::kEditing;
}

// Handles one key while a history search is open. Text extends the query and the search commands
// move on, while an unrelated key closes the search with the match left on the line and then acts
// there.
Editor::Outcome Editor::searchKey(const Key& key, Command command) {
  Search& search = *search_;
  if (text(key)) {
    paste(std::u32string(1, key.character));
    return Outcome::kEditing;
  }
  switch (command) {
    case Command::kReverseSearchHistory:
    case Command::kForwardSearchHistory:
      // The direction can change in the middle of a search, and the next step starts from the
      // match already shown.
      search.forward = command == Command::kForwardSearchHistory;
      if (!search.query.empty()) {
        find(true);
      } else if (!last_query_.empty()) {  // readline: the previous search's text again
        search.query = last_query_;
        find(false);
      }
      return Outcome::kEditing;
    case Command::kBackwardDeleteChar:
      if (search.query.empty()) {
        bell();
      } else {
        search.query.pop_back();
        // The shorter text may be found again, so the failure is lifted. The search goes on from
        // the last match, not from the line where it began; with an empty query the line stays as
        // it is.
        search.failed = false;
        if (!search.query.empty()) find(false);
      }
      return Outcome::kEditing;
    case Command::kAbort:
      line_.Reset(search.before, search.before_cursor);
      browsing_ = search.before_browsing;
      search_.reset();
      return Outcome::kEditing;
    case Command::kEscape:
    case Command::kViMovementMode:
      endSearch();
      return Outcome::kEditing;
    case Command::kAcceptLine:
      endSearch();
      // Ctrl-J ends the search and leaves the match to edit; Enter runs it.
      return key.character == U'\n' ? Outcome::kEditing : accept();
    default: {
      // Must come before the key is pressed again: with search_ still set, press would send it
      // straight back here.
      endSearch();
      // Alt with a key that has no Alt binding: the Escape that ended the search came just
      // before the key.
      if (key.meta && command == Command::kNone && key.kind == Key::Kind::kCharacter) {
        Key plain = key;
        plain.meta = false;
        return press(plain);
      }
      return press(key);
    }
  }
}

// Goes from the present entry, in the search's direction, to the first history line holding the
// query, and puts that line up with the cursor at the match. If there is none, the search is
// marked as failed and the line stays. `past_the_match` asks for another match, where false lets
// the present one count again.
void Editor::find(bool past_the_match) {
  Search& search = *search_;
  const std::string query = unicode::ToUtf8(search.query);
  const std::size_t entries = history_.size();
  // Where the search starts in the match's entry, in bytes.
  std::size_t from = std::string::npos;
  if (search.entry < entries) {
    // search.at counts code points, while find and rfind count bytes: in "éa" position 1 is byte
    // 2. A match is turned back the same way below.
    from = unicode::Utf8Size(unicode::FromUtf8(history_[search.entry]).substr(0, search.at));
  }
  const auto matchIn = [&](std::size_t entry) -> std::size_t {
    const std::string& line = history_[entry];
    if (entry != search.entry) {
      // A line the same as the match is no new match.
      if (search.entry < entries && line == history_[search.entry]) return std::string::npos;
      return search.forward ? line.find(query) : line.rfind(query);
    }
    // One byte further on, so the same match is not found again. In "abab", a search for "ab" goes
    // from 0 to 2, or backward from 2 to 0.
    if (search.forward) return line.find(query, past_the_match ? from + 1 : from);
    // At 0, `from - 1` would wrap to the largest offset, and rfind would search the whole line
    // again.
    if (past_the_match && from == 0) return std::string::npos;
    return line.rfind(query, past_the_match ? from - 1 : from);
  };
  std::size_t entry = search.entry;
  for (;;) {
    if (entry < entries) {
      const std::size_t at = matchIn(entry);
      if (at != std::string::npos) {
        search.entry = entry;
        search.at = unicode::FromUtf8(std::string_view(history_[entry]).substr(0, at)).size();
        search.failed = false;
        browsing_ = entry;
        line_.Reset(unicode::FromUtf8(history_[entry]), search.at);
        return;
      }
    }
    // The line being typed is not searched. From there a search backward steps to the newest
    // entry, and a search forward ends at once.
    if (search.forward ? entry + 1 >= entries : entry == 0) break;
    entry = search.forward ? entry + 1 : entry - 1;
  }
  search.failed = true;
  bell();
}

void Editor::endSearch() {
  // An empty query does not wipe out the one remembered from an earlier search.
  if (!search_->query.empty()) last_query_ = search_->query;
  search_.reset();
  if (mode_ == Mode::kViCommand) keepOnCharacter();
}

Editor::Outcome Editor::accept() {
  if (mode_ == Mode::kViInsert) line_.EndGroup();
  line_.End();
  entered_ = unicode::ToUtf8(line_.text());
  // Blank lines and a repeat of the newest entry are not added. Older duplicates are: after a, b,
  // a the history holds all three. When it is full, the oldest entry makes room.
  if (!TrimSpace(entered_).empty() && (history_.empty() || history_.back() != entered_)) {
    if (history_.size() == kHistoryEntries) history_.erase(history_.begin());
    history_.push_back(entered_);
  }
  return Outcome::kEntered;
}

void Editor::complete(bool list, bool again) {
  // readline lists on a second Tab only when the first changed nothing.
  const bool list_now = list || settings_.show_all_if_ambiguous || (again && !completion_changed_);
  // Cleared after it was read above. A Tab that changes the line sets it again below, so the next
  // Tab, if it changes nothing, rings the bell and the one after that lists.
  completion_changed_ = false;
  // Completion replaces the whole line with a candidate's text, so it works only with the cursor
  // at the end.
  if (!complete_ || line_.cursor() != line_.text().size()) {
    bell();
    return;
  }
  const std::u32string typed = line_.text();
  const bool fold = settings_.completion_ignore_case;
  std::vector<std::u32string> candidates;
  for (const std::string& candidate : complete_(unicode::ToUtf8(typed))) {
    std::u32string whole = unicode::FromUtf8(candidate);
    // Candidates are whole lines, not endings, and those that do not begin with the typed text are
    // dropped here.
    if (shared(whole, typed, fold) == typed.size()) candidates.push_back(std::move(whole));
  }
  // std::unique removes neighbours that are equal, so sorting has to come first; it also sets the
  // order of the listing.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  if (candidates.empty()) {
    bell();
    return;
  }
  if (!list) {  // the text all of them begin with, in their case
    // Shortened candidate by candidate: "stats" and "status" leave "stat", so a typed "st" becomes
    // "stat". When case is ignored, typed letters can change to the case of the first candidate.
    std::u32string common = candidates.front();
    for (const std::u32string& candidate : candidates) {
      common.resize(shared(common, candidate, fold));
    }
    if (common != typed) {
      line_.Replace(0, typed.size(), common);
      completion_changed_ = true;
    }
    if (candidates.size() == 1) return;
  }
  if (!list_now) {
    bell();
    return;
  }
  effects_.listing.clear();  // a list shown again replaces the one before
  for (const std::u32string& candidate : candidates) {
    effects_.listing.emplace_back(TrimSpace(unicode::ToUtf8(candidate)));
  }
}

// Shows a history entry, or the typed line for the index past the last one. Text kept in edited_
// takes precedence over the history's, so changes made to a recalled line are there on return.
void Editor::browse(std::size_t entry) {
  if (entry == browsing_) return;
  // Has to run before browsing_ changes, since it files the line under that index.
  keepEdits();
  browsing_ = entry;
  // In vi's command keymap a line recalled is shown from its start.
  const std::size_t cursor = mode_ == Mode::kViCommand ? 0 : std::u32string::npos;
  const auto edited = edited_.find(entry);
  if (edited != edited_.end()) {
    line_.Reset(edited->second, cursor);
  } else {
    line_.Reset(entry == history_.size() ? U"" : unicode::FromUtf8(history_[entry]), cursor);
  }
}

// Files the present line by its index if it differs from its history entry, and drops the record
// if it does not. The line being typed is kept in either case, having no entry to come from. The
// history is not changed.
void Editor::keepEdits() {
  if (browsing_ == history_.size() || line_.text() != unicode::FromUtf8(history_[browsing_])) {
    edited_[browsing_] = line_.text();
  } else {
    edited_.erase(browsing_);
  }
}

// Inserts a word of an earlier line. `again` moves to another line and puts its word in place of
// the one just inserted, using the word number fixed by the first call.
void Editor::yankArgument(Count count, bool nth, bool again) {
  if (again) {  // on to the line before (after, with a negative argument), the same word
    if (count.given && count.value < 0) {
      yank_arg_back_ = yank_arg_back_ > 0 ? yank_arg_back_ - 1 : 0;
    } else {
      ++yank_arg_back_;
    }
  } else {
    yank_arg_back_ = 0;
    // No number stands for the last word. yank-nth-arg without an argument takes word 1, the one
    // after the command, as words count from 0.
    yank_arg_word_ = count.given ? std::optional(count.value)
                     : nth       ? std::optional(1)
                                 : std::nullopt;
  }
  std::optional<std::u32string> word;
  // Keeps the unsigned index below from wrapping: from browsing_ 5 with nothing stepped back it
  // reads entry 4, and from 0 there is no earlier line.
  if (browsing_ > yank_arg_back_) {
    const std::vector<std::u32string> words =
        wordsOf(unicode::FromUtf8(history_[browsing_ - 1 - yank_arg_back_]));
    const long last = static_cast<long>(words.size()) - 1;
    // A negative number counts back from the last word: in "a b c", -1 gives index 1, "b". A line
    // without words has `last` at -1, which fails the range check.
    const long index = !yank_arg_word_       ? last
                       : *yank_arg_word_ < 0 ? last + *yank_arg_word_
                                             : *yank_arg_word_;
    if (index >= 0 && index <= last) word = words[static_cast<std::size_t>(index)];
  }
  if (!word) {  // no such line or word: readline takes the word back out
    if (again) line_.Unyank();
    bell();
    return;
  }
  line_.YankText(*word, again);
}

void Editor::searchCharacter(char32_t c, bool forward, Count count) {
  // A negative count searches the other way, with its size as the number of occurrences to go.
  if (count.value < 0) forward = !forward;
  const std::size_t times =
      count.value < 0 ? static_cast<std::size_t>(-count.value) : count.times();
  const std::optional<std::size_t> found = vi::FindCharacter(
      line_.text(), line_.cursor(), {.character = c, .forward = forward, .till = false}, times);
  if (found) {
    line_.MoveTo(*found);
  } else {
    bell();
  }
}

// Looks for entries that begin with the text before the cursor. `times` counts matches and not
// entries passed; if there are fewer, the furthest one found is shown.
void Editor::searchPrefix(bool forward, std::size_t times) {
  const std::size_t cursor = line_.cursor();
  const std::string prefix = unicode::ToUtf8(std::u32string_view(line_.text()).substr(0, cursor));
  std::size_t entry = browsing_;
  std::size_t found = browsing_;
  for (std::size_t i = 0; i < times;) {
    if (forward ? entry + 1 >= history_.size() : entry == 0) break;
    entry = forward ? entry + 1 : entry - 1;
    if (history_[entry].starts_with(prefix)) {
      found = entry;
      ++i;
    }
  }
  if (found == browsing_) {
    bell();
    return;
  }
  browse(found);
  // browse has set a cursor of its own, so the place is restored. Staying behind the prefix lets
  // the command, given again, look for the same text; with an empty prefix the cursor goes to the
  // end.
  line_.MoveTo(cursor == 0 ? line_.text().size() : cursor);  // after the text sought
}

void Editor::deleteHorizontalSpace() {
  const auto blank = [](char32_t c) { return unicode::IsBlank(c); };
  // Widens from the cursor to both sides: with two blanks on either side of it between "a" and
  // "b", `from` is 1 and `to` is 5, which leaves "ab" with the cursor at 1.
  const std::size_t from = unicode::Walk(line_.text(), line_.cursor(), true, blank);
  const std::size_t to = unicode::Walk(line_.text(), line_.cursor(), false, blank);
  if (from != to) line_.Replace(from, to, {});
  line_.MoveTo(from);
}

}  // namespace cli::lineedit
