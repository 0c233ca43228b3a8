/*
 * Runs a program on a pseudo-terminal and plays its user: types keys, gathers output in out_ and
 * waits for text, a mode or the exit. It has no thread of its own, so output is read only while
 * Type or a wait calls pump. Once pump sets hung_up_ no more output is expected, and waits for
 * output give up. Wait stores the exit status, which also tells the destructor that nothing is
 * left to kill.
 */
#include "testkit/terminal_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "internal/common/os_error.h"
#include "testkit/child_process.h"

namespace cli::testkit {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Result<std::unique_ptr<TerminalProcess>> TerminalProcess::Start(
    const std::vector<std::string>& argv, const Options& options) {
  // Both arrays are built before the fork, so the child need not allocate; execve wants a null
  // pointer at the end of each.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : options.environment) {
    env.push_back(const_cast<char*>(entry.c_str()));
  }
  env.push_back(nullptr);

  winsize size{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) return OsError("forkpty", argv[0], errno);
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    if (options.non_blocking_input) ::fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK | O_RDWR);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::fcntl(terminal, F_SETFL, O_NONBLOCK | O_RDWR);
  ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<TerminalProcess>(new TerminalProcess(pid, UniqueFd(terminal)));
}

TerminalProcess::~TerminalProcess() {
  // An unset status means the child was not reaped, so its pid cannot have passed to another
  // process.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void TerminalProcess::Type(std::string_view keys) {
  while (!keys.empty() && !hung_up_) {
    const ssize_t written = ::write(terminal_.get(), keys.data(), keys.size());
    if (written > 0) {
      keys.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      // The terminal takes no more keys for now. Reading its output meanwhile frees a program that
      // is itself blocked on writing.
      pump(milliseconds(10));
    }
  }
}

void TerminalProcess::pump(milliseconds timeout) {
  pollfd ready{terminal_.get(), POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return;
  char buffer[65536];
  const ssize_t got = ::read(terminal_.get(), buffer, sizeof buffer);
  if (got > 0) {
    out_.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
    hung_up_ = true;  // the program and all it started have let go of the terminal
  }
}

bool TerminalProcess::WaitForOutput(std::string_view text, milliseconds timeout, int count) {
  const auto deadline = Clock::now() + timeout;
  // Counts over all output since the start, so a second prompt needs `count` 2.
  while (CountOf(out_, text) < count) {
    if (Clock::now() >= deadline || hung_up_) return false;
    pump(milliseconds(20));
  }
  return true;
}

bool TerminalProcess::WaitUntilEditing(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Canonical mode goes off when the program starts to read key by key.
  while ((Mode().c_lflag & ICANON) != 0) {
    if (Clock::now() >= deadline || hung_up_) return false;
    pump(milliseconds(5));
  }
  return true;
}

std::optional<int> TerminalProcess::Wait(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      // A signal's death is reported as shells do: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // After a hangup poll would return at once, and pumping would spin.
    if (hung_up_) {
      ::usleep(20'000);
    } else {
      pump(milliseconds(20));
    }
  }
  // Output may still sit in the terminal after the exit. The limit of ten reads matters when a
  // surviving descendant keeps the terminal open.
  for (int i = 0; i < 10 && !hung_up_; ++i) pump(milliseconds(20));
  return status_;
}

void TerminalProcess::Signal(int signal) { ::kill(pid_, signal); }

void TerminalProcess::Resize(int columns, int rows) {
  // The kernel tells the terminal's foreground processes of a changed size with SIGWINCH.
  const winsize size{.ws_row = static_cast<unsigned short>(rows),
                     .ws_col = static_cast<unsigned short>(columns),
                     .ws_xpixel = 0,
                     .ws_ypixel = 0};
  ::ioctl(terminal_.get(), TIOCSWINSZ, &size);
}

termios TerminalProcess::Mode() const {
  termios mode{};
  ::tcgetattr(terminal_.get(), &mode);
  return mode;
}

}  // namespace cli::testkit
