#include "cmd/cli/terminal_signals.h"

#include <histedit.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace cli {
namespace {

constexpr int kHandled[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH};

// Set before the handlers are installed, read only by them.
EditLine* g_editor = nullptr;
termios g_found{};  // the terminal's mode outside the editor

void install(int signal, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, previous);
}

void end(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_found);
  install(signal, SIG_DFL);
  ::raise(signal);  // delivered, to this process only, as soon as the handler returns
}

void stop(int /*signal*/) {
  const int saved_errno = errno;
  termios editing{};
  ::tcgetattr(STDIN_FILENO, &editing);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_found);
  install(SIGTSTP, SIG_DFL);
  sigset_t stop_now;
  sigemptyset(&stop_now);
  sigaddset(&stop_now, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop_now, nullptr);  // stops here until continued
  install(SIGTSTP, stop);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &editing);
  el_set(g_editor, EL_REFRESH);
  errno = saved_errno;
}

void resize(int /*signal*/) {
  const int saved_errno = errno;
  el_resize(g_editor);
  el_set(g_editor, EL_REFRESH);
  errno = saved_errno;
}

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

TerminalSignals::TerminalSignals(editline* editor) {
  g_editor = editor;
  ::tcgetattr(STDIN_FILENO, &g_found);
  for (std::size_t i = 0; i < std::size(kHandled); ++i) {
    install(kHandled[i], handlerFor(kHandled[i]), &previous_[i]);
    // A signal the program was started to ignore stays ignored.
    if (previous_[i].sa_handler == SIG_IGN) ::sigaction(kHandled[i], &previous_[i], nullptr);
  }
}

TerminalSignals::~TerminalSignals() {
  for (std::size_t i = 0; i < std::size(kHandled); ++i) {
    ::sigaction(kHandled[i], &previous_[i], nullptr);
  }
}

}  // namespace cli
