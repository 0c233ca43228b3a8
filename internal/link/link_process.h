// A link process seen from the console: the program itself, started afresh for each link
// by fork and exec, as privilege separation starts its children. It holds nothing of the
// console's: not its memory (its limits count its own use alone), not its descriptors (its end
// of the socket pair is its only one, beside standard streams on /dev/null), not its signal
// handlers (it keeps the dispositions the console was started with, an ignored signal
// ignored). It runs in a process group of its own, so that the terminal's signals and job
// control reach the console alone, and it ends with the console, however the console ends.
//
// A link process that stops or ends is noticed at once, whatever the console is doing: one
// that ended is reaped, and one that stopped is killed, since a stopped link answers
// nothing and would keep the console waiting; its socket then reports the end.
//
// Prepare once, before any other thread starts; then one thread uses each LinkProcess.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "internal/common/result.h"
#include "internal/common/unique_fd.h"
#include "internal/link/pair_channel.h"

namespace cli::link {

class LinkProcess {
 public:
  // Finds the program to start (by its open file, so that it is found without /proc and
  // even once replaced on disk) and starts watching for link processes that stop or end.
  static void Prepare();

  // Starts a link process; an error if the system refuses. The one StartEarly started is
  // taken first, if it is still there.
  static Result<std::unique_ptr<LinkProcess>> Start();

  // Starts the first link process ahead of its dial, so that its start (the program's, and
  // gRPC's) goes on while the console gets ready. One thread, before any Start.
  static void StartEarly();

  LinkProcess(const LinkProcess&) = delete;
  LinkProcess& operator=(const LinkProcess&) = delete;
  ~LinkProcess() { End(); }

  PairChannel& channel() { return channel_; }

  // How a link process ended.
  struct Ending {
    enum Kind {
      kExceededMemory,  // it ended itself at its memory limit
      kExceededCpu,     // at its processor-time limit
      kStopped,         // it was stopped (by `signal`), and so killed
      kSignalled,       // `signal` ended it
      kNotStarted,      // the program could not be run
      kExited,          // of its own accord
    } kind;
    int signal = 0;
  };
  // Waits for the process's end, once its socket has said it ends (or closes that first).
  Ending Ended();

  // Closes the console's end of the socket pair, which ends the process within a moment;
  // one that does not end is killed. Safe more than once.
  void End();

 private:
  LinkProcess(pid_t pid, UniqueFd fd) : pid_(pid), fd_(std::move(fd)), channel_(fd_.get()) {}
  static Result<std::unique_ptr<LinkProcess>> startNew();

  pid_t pid_;
  UniqueFd fd_;
  PairChannel channel_;
  std::optional<int> status_;  // as waitpid gives it, once known
  int stopped_by_ = 0;         // the signal that stopped it, if one did
};

}  // namespace cli::link
