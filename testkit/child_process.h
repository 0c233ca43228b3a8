// A program run as a child process with its standard streams on pipes, for end-to-end
// tests that type into a program and read what it prints.
#pragma once

#include <sys/types.h>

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

// What the child's standard input or output is connected to.
// kNonBlockingPipe is a pipe whose reading end has O_NONBLOCK set, as a careless parent
// may hand it over; kDevFull, where every write fails as on a full disk.
enum class Stream { kPipe, kNonBlockingPipe, kDevNull, kDevFull, kClosed };

class ChildProcess {
 public:
  // Runs argv[0] with `argv`, in this process's environment with `environment` ("NAME=value"
  // entries) put first; its standard error always goes to a pipe.
  static Result<std::unique_ptr<ChildProcess>> Start(
      const std::vector<std::string>& argv, Stream input = Stream::kPipe,
      Stream output = Stream::kPipe, const std::vector<std::string>& environment = {});
  // Ends the child with SIGKILL if it still runs.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // To the child's standard input; what the child no longer reads is dropped.
  void Type(std::string_view text);
  void CloseInput();
  void CloseOutputReader();  // the child's next write to standard output finds no reader

  // Waits until the standard output holds `text` `count` times in all.
  bool WaitForOutput(std::string_view text, milliseconds timeout, int count = 1);
  // Waits for the child to end; its exit status, or the signal number + 128, or
  // std::nullopt if it still runs after `timeout`.
  std::optional<int> Wait(milliseconds timeout);

  void Signal(int signal);
  // Ends the child with SIGKILL and reaps it: once this returns, every descriptor the child
  // held is closed, and a port it listened on can be bound again.
  void Kill();
  // User and system CPU time the child used, in seconds; known once Wait has seen it end.
  double CpuSeconds() const { return cpu_seconds_; }

  // The running child's resident memory, now and at its peak since it was started, in
  // KiB, and its count of open descriptors, from /proc. (Not the peak that wait4 reports:
  // that one also counts the memory of this process, whose image the child replaced.)
  long ResidentKiB() const { return statusField("VmRSS:"); }
  long PeakResidentKiB() const { return statusField("VmHWM:"); }
  // The same for the child's own running children (the console's link process): the
  // largest among them, or 0 if it has none.
  long ChildrenResidentKiB() const { return childrenField("VmRSS:"); }
  long ChildrenPeakResidentKiB() const { return childrenField("VmHWM:"); }
  int OpenDescriptors() const;

  const std::string& out() { return out_text_; }
  const std::string& err() { return err_text_; }

 private:
  ChildProcess() = default;
  // Reads whatever the child has written, waiting at most `timeout` for something.
  void pump(milliseconds timeout);

  pid_t pid_ = -1;
  long statusField(std::string_view name) const;
  long childrenField(std::string_view name) const;

  std::optional<int> status_;
  double cpu_seconds_ = 0;
  UniqueFd in_, out_, err_;
  std::string out_text_, err_text_;
};

// How often `needle` occurs in `haystack`.
int CountOf(std::string_view haystack, std::string_view needle);

}  // namespace cli::testkit
