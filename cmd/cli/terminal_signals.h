// While the line editor reads, the terminal is in the editor's mode. A signal that stops
// or ends the program must leave the terminal as the program found it, and reach this
// process alone (the editor library's own handlers signal the whole process group).
#pragma once

#include <signal.h>

#include <vector>

namespace cli {

// For as long as it lives: every signal whose default action ends the program (an
// interrupt, quit, terminate, hang-up, SIGUSR1, SIGALRM, SIGPIPE, a fault ...) puts the
// terminal back and then takes its default course (the program ends by that signal); a
// stop from the terminal puts the terminal back and stops, and on continuing restores the
// editor's mode. A stop or a window resize also interrupts the read of the terminal, so
// that the reader can redraw its line (outside the signal handler, where that is safe).
class TerminalSignals {
 public:
  TerminalSignals();
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // Whether the window was resized, or the program continued after a stop, since last
  // asked; each is reported once.
  static bool TakeResize();
  static bool TakeContinue();

 private:
  std::vector<int> handled_;
  std::vector<struct sigaction> previous_;  // what each of handled_ had before
};

}  // namespace cli
