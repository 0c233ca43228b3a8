#include "internal/lineedit/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace cli::lineedit {
namespace {

// Every signal whose default action ends the program (the real-time ones are added at run
// time, their range being the C library's to set).
constexpr int kEnding[] = {SIGINT,  SIGQUIT, SIGTERM,   SIGHUP,    SIGUSR1, SIGUSR2,
                           SIGALRM, SIGPIPE, SIGPROF,   SIGVTALRM, SIGXCPU, SIGXFSZ,
                           SIGIO,   SIGSYS,  SIGTRAP,   SIGABRT,   SIGBUS,  SIGFPE,
                           SIGILL,  SIGSEGV, SIGSTKFLT, SIGPWR};

// Faults: raised by the instruction that runs, so never held back (the kernel would end
// the program without its handler).
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Room for the handlers, which call little more than tcsetattr and write.
constexpr std::size_t kSignalStackSize = 64 * 1024;

// Shared with the handlers; set before any handler is installed.
int g_terminal = -1;
int g_output = -1;
termios g_saved{};
termios g_editing_mode{};
int g_wake[2] = {-1, -1};             // the self-pipe that wakes Wait
volatile sig_atomic_t g_editing = 0;  // the editor's mode is on
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_resumed = 0;  // continued after a stop of ours

constexpr tcflag_t kInputFlags = ICRNL | INLCR | IGNCR | IXON | ISTRIP;
constexpr tcflag_t kLocalFlags = ICANON | ECHO | IEXTEN;
constexpr tcflag_t kOutputFlags = OPOST | ONLCR;

// Sets `mode`, retrying when a signal interrupts, then reads it back: tcsetattr succeeds
// when any part of a change is taken.
bool setMode(int fd, const termios& mode) {
  while (::tcsetattr(fd, TCSADRAIN, &mode) != 0) {
    if (errno != EINTR) return false;
  }
  termios now{};
  while (::tcgetattr(fd, &now) != 0) {
    if (errno != EINTR) return false;
  }
  return (now.c_iflag & kInputFlags) == (mode.c_iflag & kInputFlags) &&
         (now.c_lflag & kLocalFlags) == (mode.c_lflag & kLocalFlags) &&
         (now.c_oflag & kOutputFlags) == (mode.c_oflag & kOutputFlags) &&
         now.c_cc[VMIN] == mode.c_cc[VMIN] && now.c_cc[VTIME] == mode.c_cc[VTIME];
}

void wake() {
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(g_wake[1], &byte, 1);  // full: awake anyway
}

void writeInHandler(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(g_output, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written == 0 || errno != EINTR) {
      return;
    }
  }
}

bool setModeInHandler(const termios& mode) {
  while (::tcsetattr(g_terminal, TCSANOW, &mode) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Async-signal-safe: the saved mode back, if the editor's is on.
void restoreInHandler() {
  if (g_editing == 0) return;
  writeInHandler(kPasteMarksOff);
  setModeInHandler(g_saved);
  g_editing = 0;
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  sigfillset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void onEnd(int signal) {
  restoreInHandler();
  install(signal, SIG_DFL);
  ::raise(signal);  // delivered, to this process only, as soon as the handler returns
}

// Stops here, in the handler, as readline does: when the kernel discards the stop (the
// process group is orphaned: the console leads its own session), no SIGCONT ever comes,
// and the editor's mode is taken again at once.
void onStop(int /*signal*/) {
  const int saved_errno = errno;
  const bool editing = g_editing != 0;
  restoreInHandler();
  install(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here, or the stop discarded
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  install(SIGTSTP, onStop);
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  if (sigismember(&pending, SIGCONT) == 1) {  // stopped: the editor takes its mode again
    g_resumed = 1;
  } else if (editing && setModeInHandler(g_editing_mode)) {
    g_editing = 1;
    writeInHandler(kPasteMarksOn);
  }
  errno = saved_errno;
}

void onContinue(int /*signal*/) {
  const int saved_errno = errno;
  g_continued = 1;
  wake();
  errno = saved_errno;
}

void onResize(int /*signal*/) {
  const int saved_errno = errno;
  g_resized = 1;
  wake();
  errno = saved_errno;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::Open(int input, int output) {
  termios saved{};
  while (::tcgetattr(input, &saved) != 0) {
    if (errno != EINTR) return nullptr;
  }
  if (::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
  g_terminal = input;
  g_output = output;
  g_saved = saved;
  g_editing_mode = saved;
  g_editing_mode.c_iflag &= ~kInputFlags;
  g_editing_mode.c_lflag &= ~kLocalFlags;
  g_editing_mode.c_oflag |= kOutputFlags;
  g_editing_mode.c_cc[VMIN] = 1;
  g_editing_mode.c_cc[VTIME] = 0;
  std::unique_ptr<Terminal> terminal(new Terminal(input, output));
  terminal->installHandlers();
  return terminal;
}

void Terminal::installHandlers() {
  // A stack for the handlers, unless the thread has one already (a sanitizer's).
  stack_t stack_now{};
  if (::sigaltstack(nullptr, &stack_now) == 0 && (stack_now.ss_flags & SS_DISABLE) != 0) {
    const std::size_t size =
        std::max<std::size_t>(kSignalStackSize, static_cast<std::size_t>(::sysconf(_SC_SIGSTKSZ)));
    signal_stack_ = std::make_unique<char[]>(size);
    const stack_t stack{.ss_sp = signal_stack_.get(), .ss_flags = 0, .ss_size = size};
    if (::sigaltstack(&stack, nullptr) != 0) signal_stack_.reset();
  }
  // Whether a signal still has its default action; only such a signal is taken.
  const auto unclaimed = [](int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_DFL;
  };
  sigemptyset(&held_back_);
  const auto take = [&](int signal, void (*handler)(int)) {
    struct sigaction previous {};
    ::sigaction(signal, nullptr, &previous);
    handled_.push_back(signal);
    previous_.push_back(previous);
    if (std::find(std::begin(kFaults), std::end(kFaults), signal) == std::end(kFaults)) {
      sigaddset(&held_back_, signal);
    }
    install(signal, handler);
  };
  std::vector<int> ending(std::begin(kEnding), std::end(kEnding));
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) ending.push_back(signal);
  for (const int signal : ending) {
    if (unclaimed(signal)) take(signal, onEnd);
  }
  if (unclaimed(SIGWINCH)) take(SIGWINCH, onResize);
  // A stop is taken only with the continuing that takes it back.
  if (unclaimed(SIGCONT)) {
    take(SIGCONT, onContinue);
    if (unclaimed(SIGTSTP)) take(SIGTSTP, onStop);
  }
}

Terminal::~Terminal() {
  if (g_editing != 0) StopEditing();
  for (std::size_t i = 0; i < handled_.size(); ++i) {
    ::sigaction(handled_[i], &previous_[i], nullptr);
  }
  if (signal_stack_) {
    const stack_t none{.ss_sp = nullptr, .ss_flags = SS_DISABLE, .ss_size = 0};
    ::sigaltstack(&none, nullptr);
  }
  ::close(g_wake[0]);
  ::close(g_wake[1]);
  g_wake[0] = g_wake[1] = -1;
}

bool Terminal::StartEditing() {
  g_resized = 0;
  g_continued = 0;
  g_resumed = 0;
  char drained[64];
  while (::read(g_wake[0], drained, sizeof drained) > 0) {
  }
  if (changeMode(g_editing_mode, true)) return true;
  StopEditing();
  return false;
}

bool Terminal::StopEditing() { return changeMode(g_saved, false); }

bool Terminal::changeMode(const termios& mode, bool editing) {
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &held_back_, &before);
  const bool taken = setMode(input_, mode);
  if (taken) g_editing = editing ? 1 : 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return taken;
}

Terminal::Event Terminal::Wait(std::string& typed, int timeout_ms) {
  for (;;) {
    if (g_resized != 0) {
      g_resized = 0;
      return Event::kResized;
    }
    if (g_continued != 0) {
      g_continued = 0;
      if (g_resumed != 0) {
        g_resumed = 0;
        return Event::kResumed;
      }
      return Event::kContinued;
    }
    pollfd ready[2] = {{input_, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    const int count = ::poll(ready, 2, timeout_ms);
    if (count < 0) {
      if (errno == EINTR) continue;
      return Event::kClosed;
    }
    if (count == 0) return Event::kTimeout;
    if (ready[1].revents != 0) {
      char drained[64];
      while (::read(g_wake[0], drained, sizeof drained) > 0) {
      }
      continue;  // the flags say what woke us
    }
    char bytes[4096];
    const ssize_t got = ::read(input_, bytes, sizeof bytes);
    if (got > 0) {
      typed.append(bytes, static_cast<std::size_t>(got));
      return Event::kTyped;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return Event::kClosed;  // the end of input, or an error: a hang-up
  }
}

bool Terminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(output_, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{output_, POLLOUT, 0};  // someone made the terminal non-blocking
      ::poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

WindowSize Terminal::Size() const {
  winsize size{};
  WindowSize window;
  if (::ioctl(output_, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0) window.columns = size.ws_col;
    if (size.ws_row > 0) window.rows = size.ws_row;
  }
  return window;
}

void Terminal::DiscardTyped() { ::tcflush(input_, TCIFLUSH); }

}  // namespace cli::lineedit
