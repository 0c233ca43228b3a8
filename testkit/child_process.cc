/*
 * Spawns a program with its streams redirected and lets a test drive it from a single thread. No
 * background reader exists: output is collected only while WaitForOutput or Wait runs, both of
 * which call pump to move bytes from the pipes into the text buffers. The exit status is set once,
 * by whichever of Wait and Kill reaps the child, and its presence tells the other methods that the
 * process is gone. Memory and descriptor figures are read from /proc.
 */
#include "testkit/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal/common/os_error.h"

namespace cli::testkit {
namespace {

using Clock = std::chrono::steady_clock;

// The first of the pair is the reading end, the second the writing end. Close-on-exec keeps these
// descriptors out of other children, where a stray writing end would hold back end of file; the
// copies made by dup2 in the child lose the flag and survive.
Result<std::pair<UniqueFd, UniqueFd>> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return OsError("pipe", "", errno);
  return std::pair(UniqueFd(fds[0]), UniqueFd(fds[1]));
}

bool readSome(UniqueFd& fd, std::string& into) {
  char buffer[4096];
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // End of file or a real error drops the descriptor, which is how the waiting loops learn that a
  // stream is finished. EAGAIN and EINTR only mean nothing was read this time.
  if (got == 0 || (errno != EAGAIN && errno != EINTR)) fd = UniqueFd();
  return false;
}

// Sets up the child's descriptor `fd` as `stream` says; `pipe_end` serves kPipe.
void connect(posix_spawn_file_actions_t& actions, int fd, Stream stream, int pipe_end,
             int device_mode) {
  switch (stream) {
    case Stream::kNonBlockingPipe:
      ::fcntl(pipe_end, F_SETFL, ::fcntl(pipe_end, F_GETFL) | O_NONBLOCK);
      // The flag belongs to the open pipe end, not to the descriptor number, so the duplicate made
      // in the child has it as well.
      [[fallthrough]];
    case Stream::kPipe:
      posix_spawn_file_actions_adddup2(&actions, pipe_end, fd);
      break;
    case Stream::kDevNull:
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", device_mode, 0);
      break;
    case Stream::kDevFull:
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/full", device_mode, 0);
      break;
    case Stream::kClosed:
      posix_spawn_file_actions_addclose(&actions, fd);
      break;
  }
}

// A number from a /proc/PID/status file (`name` with its colon: "VmHWM:"), or -1.
long statusFieldOf(const std::filesystem::path& status_path, std::string_view name) {
  std::ifstream status(status_path);
  for (std::string line; std::getline(status, line);) {
    // atol skips the blanks after the colon and stops at the unit: "VmRSS:    1234 kB" gives 1234.
    if (line.starts_with(name)) return std::atol(line.c_str() + name.size());
  }
  return -1;
}

}  // namespace

// Matches do not overlap: "aa" is found twice in "aaaa". `needle` must not be empty, since the
// search moves on by its length.
int CountOf(std::string_view haystack, std::string_view needle) {
  int count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(
    const std::vector<std::string>& argv, Stream input, Stream output,
    const std::vector<std::string>& environment) {
  // A child may stop reading its input at any moment, ending being one way: typing to it
  // must then fail with EPIPE, not end the test. (The child gets SIGPIPE's default back.)
  ::signal(SIGPIPE, SIG_IGN);
  auto in = makePipe();
  auto out = makePipe();
  auto err = makePipe();
  if (!in.ok()) return in.error();
  if (!out.ok()) return out.error();
  if (!err.ok()) return err.error();

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  // The caller's entries go first because getenv returns the first match, so they override
  // inherited ones of the same name.
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
  env.push_back(nullptr);

  // posix_spawn rather than fork: a test process full of gRPC threads and mappings is
  // slow to copy, and that would show in every timing taken around a child's start.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  connect(actions, STDIN_FILENO, input, in->first.get(), O_RDONLY);
  connect(actions, STDOUT_FILENO, output, out->second.get(), O_WRONLY);
  posix_spawn_file_actions_adddup2(&actions, err->second.get(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts as from a fresh shell, whatever this process inherited: a test run in
  // the background of a shell ignores SIGINT, and one run by some tools ignores SIGPIPE or
  // blocks signals; the child must see every signal a test sends it.
  sigset_t every_signal, none;
  sigfillset(&every_signal);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &every_signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  // There is no PATH search, so argv[0] must be a path. The error number is returned rather than
  // left in errno.
  const int failed = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return OsError("posix_spawn", argv[0], failed);

  std::unique_ptr<ChildProcess> child(new ChildProcess);
  child->pid_ = pid;
  // With another kind of input in_ stays invalid, and Type then drops its text.
  if (input == Stream::kPipe || input == Stream::kNonBlockingPipe) {
    child->in_ = std::move(in->second);
  }
  // Only this process's ends are kept. The child's ends close when the locals go out of scope;
  // otherwise the pipes would never report end of file.
  child->out_ = std::move(out->first);
  child->err_ = std::move(err->first);
  ::fcntl(child->out_.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(child->err_.get(), F_SETFL, O_NONBLOCK);
  return child;
}

ChildProcess::~ChildProcess() {
  // Once the child is reaped its pid may belong to another process, so it must not be signalled
  // then.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::Type(std::string_view text) {
  // A write may take only part of the text, so the rest is offered again. An error other than
  // EINTR, such as EPIPE from a child that has ended, drops what is left.
  while (!text.empty() && in_.valid()) {
    const ssize_t written = ::write(in_.get(), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ChildProcess::CloseInput() { in_ = UniqueFd(); }

void ChildProcess::CloseOutputReader() { out_ = UniqueFd(); }

void ChildProcess::pump(milliseconds timeout) {
  pollfd fds[2] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return;
  // Any event counts, not just POLLIN: a closed writing end may be reported as POLLHUP alone, and
  // only a read then notices the end of file.
  if (fds[0].revents != 0) readSome(out_, out_text_);
  if (fds[1].revents != 0) readSome(err_, err_text_);
}

bool ChildProcess::WaitForOutput(std::string_view text, milliseconds timeout, int count) {
  const auto deadline = Clock::now() + timeout;
  // Counts over all output since the start, so waiting for a second prompt needs a count of 2.
  // Text already collected succeeds even with a zero timeout.
  while (CountOf(out_text_, text) < count) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds(0) || (!out_.valid() && status_)) return false;
    if (!out_.valid() && !err_.valid()) return false;
    pump(std::min(left, milliseconds(50)));
  }
  return true;
}

std::optional<int> ChildProcess::Wait(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int raw = 0;
    rusage usage{};
    if (::wait4(pid_, &raw, WNOHANG, &usage) == pid_) {
      // A child ended by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
      };
      cpu_seconds_ = seconds(usage.ru_utime) + seconds(usage.ru_stime);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // Emptying the pipes while waiting matters: a child blocked on a full pipe would never end.
    pump(milliseconds(20));
  }
  // Output may remain in the pipes after the child ends. The limit is there because a surviving
  // grandchild can hold the writing ends open.
  const auto drain_until = Clock::now() + std::chrono::seconds(2);
  while ((out_.valid() || err_.valid()) && Clock::now() < drain_until) pump(milliseconds(50));
  return status_;
}

void ChildProcess::Signal(int signal) { ::kill(pid_, signal); }

void ChildProcess::Kill() {
  if (status_) return;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  // If the child had already ended by itself, this is its own status rather than 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

long ChildProcess::statusField(std::string_view name) const {
  return statusFieldOf("/proc/" + std::to_string(pid_) + "/status", name);
}

long ChildProcess::childrenField(std::string_view name) const {
  long largest = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::filesystem::path status = it->path() / "status";
    // Entries without a PPid line yield -1 and match nothing. Only direct children are considered,
    // not their descendants.
    if (statusFieldOf(status, "PPid:") == pid_) {
      largest = std::max(largest, statusFieldOf(status, name));
    }
  }
  return largest;
}

int ChildProcess::OpenDescriptors() const {
  const std::filesystem::path fds = "/proc/" + std::to_string(pid_) + "/fd";
  std::error_code error;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator(fds, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace cli::testkit
