// One line's editing, from keys to text, apart from the terminal: readline's emacs mode and
// vi mode (its insert and command keymaps, with their counts, operators and repeats) over a
// TypedLine, as the settings' keymaps bind the keys; numeric arguments; the run's history
// with readline's incremental search (Ctrl-R, Ctrl-S), vi's search (/, ?, n, N) and Alt-.;
// and completion through the caller's callback. A recalled line keeps what was done to it
// while other lines are shown, until a line is entered. Pasted text is text: its control
// characters are typed as they are, and its line ends enter the line (so a paste of lines
// runs them in turn). What the terminal must do besides drawing the line (ring the bell,
// clear the screen, list completions) is handed back for it to do. Pure but for the
// callback; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/lineedit/key_decoder.h"
#include "internal/lineedit/keymap.h"
#include "internal/lineedit/settings.h"
#include "internal/lineedit/typed_line.h"
#include "internal/lineedit/vi_motion.h"

namespace cli::lineedit {

// Given the line typed so far (the cursor at its end), the whole lines it may be completed
// to; the editor keeps those that begin with it (in any case, where the settings ignore
// case). None when it cannot be completed.
using Completer = std::function<std::vector<std::string>(std::string_view typed)>;

class Editor {
 public:
  enum class Outcome { kEditing, kEntered, kEnded, kTooLong };
  struct Effects {
    bool bell = false;
    bool clear_screen = false;
    std::vector<std::string> listing;  // completions to list under the line, sorted
  };
  // What the terminal shows: the prompt (the search's, or the numeric argument's, while
  // one is typed) and the line.
  struct View {
    std::u32string text;
    std::size_t cursor;
  };

  // A line longer than `longest_line` bytes (in UTF-8) ends the input.
  Editor(std::u32string prompt, std::size_t longest_line, Completer complete,
         Settings settings = {});

  // A new, empty line, in the editing mode's first keymap (vi: vi-insert).
  void Begin();
  // Acts on the keys in turn until one ends the line; sets `used` to the keys taken. A run
  // of characters is typed as one piece (a paste is one step to undo). Each key costs work
  // bounded by the line's length, however many keys come and whatever count they carry.
  Outcome Press(std::span<const Key> keys, std::size_t& used);
  // Whether the keys begun are bound, and a longer binding waits for its next key: the
  // caller waits as for a lone ESC, then calls Expire.
  bool Waiting() const { return shadowed_.has_value(); }
  // Nothing more came in time: the keys begun act as bound.
  Outcome Expire();

  View Shown() const;
  // The line entered (once Press returned kEntered), in UTF-8.
  const std::string& entered() const { return entered_; }
  Effects TakeEffects() { return std::exchange(effects_, {}); }

 private:
  enum class Mode : std::uint8_t { kEmacs, kViInsert, kViCommand };
  // A numeric argument: given (typed before the command) or 1.
  struct Count {
    int value = 1;
    bool given = false;
    std::size_t times() const { return value > 0 ? static_cast<std::size_t>(value) : 0; }
  };
  // A numeric argument being typed (Alt-3, Alt--, universal-argument).
  struct Argument {
    int value = 0;
    bool digits = false;  // a digit was typed
    bool negative = false;
    int multiplier = 1;  // universal-argument's 4, 16 ... while no digit is typed
  };
  struct Search {
    bool forward = false;
    std::u32string query;
    bool failed = false;
    std::size_t entry;      // in history_, of the match; history_.size() before any match
    std::size_t at;         // the match's place in it
    std::u32string before;  // the line as it was, for Ctrl-G
    std::size_t before_cursor;
    std::size_t before_browsing;
  };
  // vi's / and ?: the text sought, typed under the prompt.
  struct ViSearch {
    bool forward;
    std::u32string query;
  };
  // A vi command as its keys give it: [count] command [count motion] [character].
  struct ViCommand {
    Command command = Command::kNone;
    char32_t key = 0;  // the key that named it: d or D, f or F
    std::size_t count = 1;
    bool counted = false;
    Command motion = Command::kNone;  // an operator's
    char32_t motion_key = 0;
    std::size_t motion_count = 1;
    bool motion_counted = false;
    char32_t argument = 0;  // the character that f, F, t, T and r take
  };
  enum class ViStage : std::uint8_t { kCommand, kMotion, kArgument };

  Outcome press(const Key& key);
  // Looks the key up in the keymap, with the keys of a binding begun before it.
  Outcome dispatch(const Key& key);
  Outcome act(Command command, const Key& key);
  // A run of typed text: inserted (or, in vi's replace mode, written over the line).
  void type(std::u32string_view text);
  // A run of pasted text without line ends.
  void paste(std::u32string_view text);
  // A key while a numeric argument is typed; false when it is no part of it (the argument
  // is then done, and the key acts with it).
  bool argumentKey(const Key& key, Command command);
  Count takeCount();
  Outcome run(Command command, const Key& key, Count count);
  Outcome searchKey(const Key& key, Command command);
  // Looks for the query from the match on (`past_the_match`: from just past it), in the
  // search's direction.
  void find(bool past_the_match);
  void endSearch();
  Outcome accept();
  // Tab (`list`: list the completions, and insert nothing); `again`: right after a Tab.
  void complete(bool list, bool again);
  void browse(std::size_t entry);
  // Keeps what was done to the line shown, for when it is shown again.
  void keepEdits();
  // Alt-. (`nth`: Alt-Ctrl-Y), `again`: right after an Alt-..
  void yankArgument(Count count, bool nth, bool again);
  void searchCharacter(char32_t c, bool forward, Count count);
  // history-search-backward, -forward: an earlier (later) line that begins with the text
  // before the cursor.
  void searchPrefix(bool forward, std::size_t times);
  void deleteHorizontalSpace();
  void bell() { effects_.bell = true; }
  const Keymap& keymap() const;
  // `text` `count` times, no longer than a line may be and one character more.
  std::u32string repeated(std::u32string_view text, std::size_t count) const;

  // vi: editor_vi.cc.
  Outcome viKey(const Key& key, Command command);
  Outcome runVi(const ViCommand& command);
  // Where a motion takes the cursor; nothing when it cannot move.
  std::optional<std::size_t> viTarget(Command motion, char32_t key, std::size_t count,
                                      char32_t argument);
  // [from, to) that an operator's motion covers; nothing when the motion fails.
  std::optional<std::pair<std::size_t, std::size_t>> viRange(const ViCommand& command);
  void viOperate(const ViCommand& command);
  void viPut(bool before, std::size_t count);
  void viSearchKey(const Key& key);
  bool viFind(const std::u32string& query, bool forward);
  void viChangeCase(std::size_t count);
  void viReplaceCharacters(char32_t c, std::size_t count);
  void startInserting(const ViCommand& command);
  void stopInserting();
  void overwriteBack();
  void toCommandMode();
  // In vi's command keymap the cursor stands on a character, never past the last.
  void keepOnCharacter();

  std::u32string prompt_;
  std::size_t longest_line_;
  Completer complete_;
  Settings settings_;
  Mode mode_;
  TypedLine line_;
  std::vector<std::string> history_;  // in UTF-8: a quarter of the memory
  std::size_t browsing_ = 0;          // the entry shown; history_.size() for the new line
  // Lines as they were left, by entry (history_.size(): the new line), until Enter.
  std::map<std::size_t, std::u32string> edited_;
  std::optional<Search> search_;
  std::u32string last_query_;
  // Keys of a binding begun (Ctrl-X ...), as typed and as the keymap names them.
  std::vector<Key> sequence_;
  std::vector<Stroke> strokes_;
  // What the keys begun are bound to, while a longer binding waits for more.
  std::optional<Command> shadowed_;
  std::optional<Argument> argument_;
  std::optional<Count> quoting_;  // Ctrl-V: the next key is typed as it is, so many times
  // Ctrl-] and Alt-Ctrl-]: the next key is the character sought.
  std::optional<std::pair<Command, Count>> seeking_;
  bool after_pasted_cr_ = false;  // a pasted LF right after a pasted CR ends no other line
  Command last_command_ = Command::kNone;
  bool completion_changed_ = false;   // the last completion changed the line
  std::size_t yank_arg_back_ = 0;     // Alt-. again: how many entries further back
  std::optional<int> yank_arg_word_;  // the word Alt-. takes; none: the last
  Effects effects_;
  std::string entered_;

  // vi's state.
  ViCommand vi_;
  ViStage vi_stage_ = ViStage::kCommand;
  bool vi_began_ = false;  // the line had its first command: what came before is not undone
  std::optional<ViSearch> vi_search_;
  std::u32string vi_query_;  // the last text sought with / or ?
  bool vi_query_forward_ = false;
  std::optional<vi::CharacterSearch> last_find_;
  ViCommand inserting_;      // the command that began the insertion
  std::u32string inserted_;  // what the insertion typed
  // Typed characters take the place of the line's (vi's R, and overwrite-mode).
  bool overwriting_ = false;
  std::vector<std::pair<std::size_t, std::u32string>> overwritten_;  // where, and what was
  std::optional<ViCommand> last_change_;                             // what . repeats ...
  std::u32string last_inserted_;                                     // ... and the text it typed
  bool repeating_ = false;                                           // . is acting
};

}  // namespace cli::lineedit
