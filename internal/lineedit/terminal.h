// The terminal the line editor runs on: its mode, the signals that must leave it as it
// was found, and reading that a signal wakes.
//
// The mode is saved once, when the terminal is opened, and every change of mode is
// retried when a signal interrupts it and read back to check that the terminal took it.
// For as long as a Terminal lives, every signal whose default action ends the program
// (an interrupt, quit, terminate, hang-up, SIGUSR1, SIGALRM, SIGPIPE, a fault ...) puts the
// saved mode back, if the editor's is on, and then takes its default course; a stop from
// the terminal puts it back and stops. A resize, and continuing after a stop, wake Wait. A
// signal is handled only if its action is the default when the terminal is opened: one
// that is ignored (nohup's SIGHUP) or handled elsewhere stays so.
//
// One Terminal at a time in a process; its calls come from one thread, and its handlers
// run on whichever thread a signal reaches.
#pragma once

#include <signal.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/lineedit/renderer.h"

namespace cli::lineedit {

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
  // not take it, the saved mode then put back.
  bool StartEditing();
  // The saved mode back; false if the terminal did not take it.
  bool StopEditing();

  enum class Event { kTyped, kTimeout, kResized, kContinued, kClosed };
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

  int input_;
  int output_;
  std::vector<int> handled_;
  std::vector<struct sigaction> previous_;  // what each of handled_ had before
};

}  // namespace cli::lineedit
