// A program run in a pseudo-terminal, as an operator runs it: its standard streams are the
// terminal, it is the terminal's session leader, and control keys typed into the terminal
// send it signals. Output is read raw, escape sequences and all.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/result.h"
#include "internal/common/unique_fd.h"

namespace cli::testkit {

using std::chrono::milliseconds;

class TerminalProcess {
 public:
  struct Options {
    // The whole environment. An empty inputrc: the editor's keys are readline's defaults,
    // whatever the machine's /etc/inputrc holds.
    std::vector<std::string> environment = {"TERM=xterm", "INPUTRC=/dev/null"};
    bool non_blocking_input = false;  // the terminal is left with O_NONBLOCK set
  };
  static Result<std::unique_ptr<TerminalProcess>> Start(const std::vector<std::string>& argv,
                                                        const Options& options);
  // Ends the child with SIGKILL if it still runs.
  ~TerminalProcess();

  pid_t pid() const { return pid_; }
  // Types into the terminal, reading the program's output meanwhile so neither side stalls.
  void Type(std::string_view keys);
  // Waits until the program reads the terminal key by key (its line editor is waiting),
  // not line by line as the terminal driver does on its own.
  bool WaitUntilEditing(milliseconds timeout);
  // Waits until the output holds `text` `count` times in all.
  bool WaitForOutput(std::string_view text, milliseconds timeout, int count = 1);
  // The exit status, or the signal number + 128; std::nullopt if still running at `timeout`.
  std::optional<int> Wait(milliseconds timeout);
  void Signal(int signal);
  // Gives the terminal a new window size (the program is sent SIGWINCH, as by a terminal
  // whose window is resized).
  void Resize(int columns, int rows);
  // The terminal's current mode.
  termios Mode() const;

  const std::string& out() const { return out_; }

 private:
  TerminalProcess(pid_t pid, UniqueFd terminal) : pid_(pid), terminal_(std::move(terminal)) {}
  void pump(milliseconds timeout);

  pid_t pid_;
  UniqueFd terminal_;
  std::string out_;
  std::optional<int> status_;
  bool hung_up_ = false;
};

}  // namespace cli::testkit
