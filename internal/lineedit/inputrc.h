// A user's readline configuration (an inputrc file) read into the editor's settings: the
// part that fits a command console. `set editing-mode`, `bell-style`,
// `completion-ignore-case`, `show-all-if-ambiguous`, `keyseq-timeout` and `keymap`; the
// conditions `$if term=`, `$if mode=` (with `$else`, `$endif`); `$include`; and key
// bindings, by key name ("Control-u") or key sequence ("\C-x\C-r", "\e[1~"), to the readline
// commands the editor has. Every other line (other variables, macros, commands the editor
// has not, conditions on other programs) is skipped quietly, as readline skips what it does
// not know. Files are only read, never written; a file that cannot be read (missing,
// unreadable, not a regular file, too large) is not used, and nothing is reported.
//
// Reading is bounded whatever the files hold: a file of more than kLargestFile bytes is not
// used; `$include` goes kDeepestInclude files deep at most, never into a file it is
// already within, and reads kMostFiles files in all. One thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/lineedit/settings.h"

namespace cli::lineedit {

// The environment's values an inputrc depends on.
struct InputrcEnvironment {
  std::string_view term;     // TERM, for `$if term=`
  std::string_view inputrc;  // INPUTRC: the file to read instead of the usual ones
  std::string_view home;     // HOME, for ~/.inputrc and `$include ~/...`
};

class InputrcReader {
 public:
  static constexpr std::size_t kLargestFile = 1 << 20;
  static constexpr int kDeepestInclude = 8;
  static constexpr int kMostFiles = 64;

  InputrcReader(const InputrcEnvironment& environment, Settings& settings);

  // Applies the file at `path` (with `~/` for the home directory); false when it cannot be
  // read, and nothing was applied.
  bool ReadFile(std::string_view path);
  // Applies an inputrc's lines.
  void Apply(std::string_view text);

 private:
  void line(std::string_view text);
  void directive(std::string_view text);
  bool holds(std::string_view condition) const;
  void set(std::string_view name, std::string_view value);
  void bind(std::string_view text);
  std::string expandHome(std::string_view path) const;

  InputrcEnvironment environment_;
  Settings& settings_;
  Keymap::Id keymap_ = Keymap::Id::kEmacs;
  std::string prefix_;  // the keys bindings are under (emacs-meta: ESC; emacs-ctlx: Ctrl-X)
  // Of each `$if` open in the file: whether its lines apply, and whether they would were
  // the `$if`s around it applied (for `$else`).
  struct Condition {
    bool skipping;
    bool outer_skipping;
  };
  std::vector<Condition> conditions_;
  int files_ = 0;
  std::vector<std::pair<dev_t, ino_t>> within_;  // the files being read, outermost first
};

// The settings readline's files give, read in readline's order: $INPUTRC alone where it is
// set; else ~/.inputrc, and /etc/inputrc where that cannot be read. Readline's defaults
// where none can be read.
Settings ReadInputrc(const InputrcEnvironment& environment);

}  // namespace cli::lineedit
