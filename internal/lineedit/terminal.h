// The terminal the line editor runs on: its mode, the signals that must leave it as it
// was found, and reading that a signal wakes.
//
// The mode is saved once, when the terminal is opened, and every change of mode is
// retried when a signal interrupts it and read back to check that the terminal took it.
// For as long as a Terminal lives, every signal whose default action ends the program
// (an interrupt, quit, terminate, hang-up, SIGUSR1, SIGALRM, SIGPIPE, a fault ...) puts the
// saved mode back, if the editor's is on, and then takes its default course. The handlers
// run on a stack of their own, so a fault from an exhausted stack still puts the mode
// back. A stop from the terminal (Ctrl-Z) puts the mode back and stops; where the kernel
// discards the stop (the console leads its own session, so its process group is
// orphaned), the editor's mode is taken again at once and nothing else changes. A resize,
// and continuing, wake Wait. A signal is handled only if its action is the default when
// the terminal is opened: one that is ignored (nohup's SIGHUP) or handled elsewhere stays
// so.
//
// One Terminal at a time in a process; its calls come from one thread, and its handlers
// run on whichever thread a signal reaches (the stack of their own is the opening
// thread's).
#pragma once

#include <signal.h>
#include <termios.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/lineedit/renderer.h"

namespace cli::lineedit {

// Bracketed paste, on while the editor reads: the terminal marks what is pasted.
inline constexpr std::string_view kPasteMarksOn = "\x1b[?2004h";
inline constexpr std::string_view kPasteMarksOff = "\x1b[?2004l";

class Terminal {
 public:
  // nullptr if the terminal's mode cannot be read.
  static std::unique_ptr<Terminal> Open(int input, int output);
  // The saved mode back, if the editor's is on; the signals' actions as they were.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The editor's mode: keys one at a time and unechoed; Ctrl-C, Ctrl-Z and Ctrl-\ still
  // signal; output as before, a line feed starting a fresh row. False if the terminal did
  // not take it, the saved mode then put back. The caller switches bracketed paste on
  // (kPasteMarksOn) once it has the mode, and off before it gives the mode back; a signal
  // that puts the mode back switches it off, and on again when it takes the mode again.
  bool StartEditing();
  // The saved mode back; false if the terminal did not take it.
  bool StopEditing();

  // kResumed: continued after a stop, while others wrote to the terminal (the shell's
  // lines). kContinued: continued with no stop of ours before (what is shown is as left).
  enum class Event { kTyped, kTimeout, kResized, kResumed, kContinued, kClosed };
  // Waits until something is typed (appended to `typed`), a signal of note comes, or
  // `timeout_ms` pass (never, when negative). kClosed: the terminal can no longer be read.
  Event Wait(std::string& typed, int timeout_ms);
  // False once the terminal can no longer be written.
  bool Write(std::string_view bytes);
  WindowSize Size() const;
  // Drops what was typed and not yet read.
  void DiscardTyped();

 private:
  Terminal(int input, int output) : input_(input), output_(output) {}
  void installHandlers();
  // Sets `mode` with the signals this terminal handles held back, so that no handler sees
  // the mode half changed; `editing` is what the handlers are told of it.
  bool changeMode(const termios& mode, bool editing);

  int input_;
  int output_;
  std::vector<int> handled_;
  std::vector<struct sigaction> previous_;  // what each of handled_ had before
  sigset_t held_back_{};                    // handled_ but the faults
  std::unique_ptr<char[]> signal_stack_;    // set if this terminal installed it
};

}  // namespace cli::lineedit
