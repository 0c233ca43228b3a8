#include "cmd/cli/terminal_signals.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace cli {
namespace {

constexpr int kHandled[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH};

termios g_found{};  // the terminal's mode outside the editor; set before handlers run
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;

// `restart`: whether a read interrupted by the signal goes on by itself.
void install(int signal, void (*handler)(int), bool restart, struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = restart ? SA_RESTART : 0;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, previous);
}

void end(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_found);
  install(signal, SIG_DFL, true);
  ::raise(signal);  // delivered, to this process only, as soon as the handler returns
}

void stop(int /*signal*/) {
  const int saved_errno = errno;
  termios editing{};
  ::tcgetattr(STDIN_FILENO, &editing);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_found);
  install(SIGTSTP, SIG_DFL, true);
  sigset_t stop_now;
  sigemptyset(&stop_now);
  sigaddset(&stop_now, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop_now, nullptr);  // stops here until continued
  install(SIGTSTP, stop, false);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &editing);
  g_continued = 1;
  errno = saved_errno;
}

void resize(int /*signal*/) { g_resized = 1; }

void (*handlerFor(int signal))(int) {
  switch (signal) {
    case SIGTSTP:
      return stop;
    case SIGWINCH:
      return resize;
    default:
      return end;
  }
}

}  // namespace

TerminalSignals::TerminalSignals() {
  ::tcgetattr(STDIN_FILENO, &g_found);
  for (std::size_t i = 0; i < std::size(kHandled); ++i) {
    const int signal = kHandled[i];
    install(signal, handlerFor(signal), signal != SIGTSTP && signal != SIGWINCH, &previous_[i]);
    // A signal the program was started to ignore stays ignored.
    if (previous_[i].sa_handler == SIG_IGN) ::sigaction(signal, &previous_[i], nullptr);
  }
}

TerminalSignals::~TerminalSignals() {
  for (std::size_t i = 0; i < std::size(kHandled); ++i) {
    ::sigaction(kHandled[i], &previous_[i], nullptr);
  }
}

bool TerminalSignals::TakeResize() {
  const bool resized = g_resized != 0;
  g_resized = 0;
  return resized;
}

bool TerminalSignals::TakeContinue() {
  const bool continued = g_continued != 0;
  g_continued = 0;
  return continued;
}

}  // namespace cli
