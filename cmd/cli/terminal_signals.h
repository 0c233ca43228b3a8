// While the line editor reads, the terminal is in the editor's mode. A signal that stops
// or ends the program must leave the terminal as the program found it, and reach this
// process alone (the editor library's own handlers signal the whole process group).
#pragma once

#include <signal.h>

struct editline;

namespace cli {

// For as long as it lives: an interrupt, quit, terminate or hang-up signal puts the
// terminal back and then takes its default course (the program ends by that signal); a
// stop from the terminal puts the terminal back, stops, and on continuing redraws the
// editor's line; a window resize redraws it.
class TerminalSignals {
 public:
  explicit TerminalSignals(editline* editor);
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

 private:
  struct sigaction previous_[6];  // interrupt, quit, terminate, hang-up, stop, resize
};

}  // namespace cli
