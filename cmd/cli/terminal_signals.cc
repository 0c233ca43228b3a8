#include "cmd/cli/terminal_signals.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <vector>

namespace cli {
namespace {

// Every signal whose default action ends the program, and the two that stop or resize it.
// (The real-time signals end it too; they are added at run time, their range being
// glibc's to set.)
constexpr int kFixed[] = {SIGINT,  SIGQUIT, SIGTERM,   SIGHUP,    SIGUSR1, SIGUSR2,
                          SIGALRM, SIGPIPE, SIGPROF,   SIGVTALRM, SIGXCPU, SIGXFSZ,
                          SIGIO,   SIGSYS,  SIGTRAP,   SIGABRT,   SIGBUS,  SIGFPE,
                          SIGILL,  SIGSEGV, SIGSTKFLT, SIGPWR,    SIGTSTP, SIGWINCH};

std::vector<int> handledSignals() {
  std::vector<int> signals(std::begin(kFixed), std::end(kFixed));
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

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

TerminalSignals::TerminalSignals() : handled_(handledSignals()), previous_(handled_.size()) {
  ::tcgetattr(STDIN_FILENO, &g_found);
  for (std::size_t i = 0; i < handled_.size(); ++i) {
    const int signal = handled_[i];
    install(signal, handlerFor(signal), signal != SIGTSTP && signal != SIGWINCH, &previous_[i]);
    // A signal the program was started to ignore, or that something else handles (gRPC
    // may), stays as it was.
    if (previous_[i].sa_handler != SIG_DFL) ::sigaction(signal, &previous_[i], nullptr);
  }
}

TerminalSignals::~TerminalSignals() {
  for (std::size_t i = 0; i < handled_.size(); ++i) {
    ::sigaction(handled_[i], &previous_[i], nullptr);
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
