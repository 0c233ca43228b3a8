// One line's editing, from keys to text, apart from the terminal: readline's emacs keys
// over a TypedLine, the run's history with readline's incremental search (Ctrl-R, Ctrl-S)
// and Alt-., and completion through the caller's callback. A recalled line keeps what was
// done to it while other lines are shown, until a line is entered. Pasted text is text:
// its control characters are typed as they are, and its line ends enter the line (so a
// paste of lines runs them in turn). What the terminal must do besides drawing the line
// (ring the bell, clear the screen, list completions) is handed back for it to do. Pure
// but for the callback; one thread.
#pragma once

#include <cstddef>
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
#include "internal/lineedit/typed_line.h"

namespace cli::lineedit {

// Given the line typed so far (the cursor at its end), the whole lines it may be completed
// to, each beginning with it; none when it cannot be completed.
using Completer = std::function<std::vector<std::string>(std::string_view typed)>;

class Editor {
 public:
  enum class Outcome { kEditing, kEntered, kEnded, kTooLong };
  struct Effects {
    bool bell = false;
    bool clear_screen = false;
    std::string listing;  // completions to list under the line
  };
  // What the terminal shows: the prompt (the search's, while searching) and the line.
  struct View {
    std::u32string text;
    std::size_t cursor;
  };

  // A line longer than `longest_line` bytes (in UTF-8) ends the input.
  Editor(std::u32string prompt, std::size_t longest_line, Completer complete);

  // A new, empty line.
  void Begin();
  // Acts on the keys in turn until one ends the line; sets `used` to the keys taken. A run
  // of characters is typed as one piece (a paste is one step to undo). Each key costs work
  // bounded by the line's length, however many keys come.
  Outcome Press(std::span<const Key> keys, std::size_t& used);

  View Shown() const;
  // The line entered (once Press returned kEntered), in UTF-8.
  const std::string& entered() const { return entered_; }
  Effects TakeEffects() { return std::exchange(effects_, {}); }

 private:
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

  Outcome press(const Key& key);
  // A run of pasted text without line ends.
  void paste(std::u32string_view text);
  Outcome run(Command command, const Key& key);
  Outcome searchKey(const Key& key, Command command);
  // Looks for the query from the match on (`past_the_match`: from just past it), in the
  // search's direction.
  void find(bool past_the_match);
  void endSearch();
  Outcome accept();
  void complete();
  void browse(std::size_t entry);
  // Keeps what was done to the line shown, for when it is shown again.
  void keepEdits();
  void yankLastArg(bool again);
  void bell() { effects_.bell = true; }

  std::u32string prompt_;
  std::size_t longest_line_;
  Completer complete_;
  TypedLine line_;
  std::vector<std::string> history_;  // in UTF-8: a quarter of the memory
  std::size_t browsing_ = 0;          // the entry shown; history_.size() for the new line
  // Lines as they were left, by entry (history_.size(): the new line), until Enter.
  std::map<std::size_t, std::u32string> edited_;
  std::optional<Search> search_;
  std::u32string last_query_;
  bool quoting_ = false;  // Ctrl-V: the next key is typed as it is
  bool after_ctrl_x_ = false;
  bool after_pasted_cr_ = false;  // a pasted LF right after a pasted CR ends no other line
  Command last_command_ = Command::kNone;
  std::size_t yank_arg_back_ = 0;  // Alt-. again: how many entries further back
  Effects effects_;
  std::string entered_;
};

}  // namespace cli::lineedit
