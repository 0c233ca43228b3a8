#include "internal/link/host_silence.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "internal/link/inbound_watch.h"

namespace cli::link {
namespace {

constexpr int kSignal = SIGALRM;

timer_t g_timer{};
std::int64_t g_limit_ms = 0;  // 0: not watching
std::atomic<bool> g_exchanging{false};
std::atomic<bool> g_armed{false};
std::atomic<bool> g_silent{false};

// Milliseconds since the daemon's host last acknowledged anything on `fd`; -1 where the
// system cannot tell (not a TCP socket, or no longer open).
std::int64_t silentFor(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  constexpr std::size_t kNeeded =
      offsetof(tcp_info, tcpi_last_ack_recv) + sizeof info.tcpi_last_ack_recv;
  if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || size < kNeeded) {
    return -1;
  }
  return info.tcpi_last_ack_recv;
}

void armIn(std::int64_t ms) {
  g_armed = true;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  when.it_value.tv_nsec = static_cast<long>(ms % 1000 * 1'000'000);
  ::timer_settime(g_timer, 0, &when, nullptr);
}

// Fails the connection if its host has been silent for the limit; else arms the timer for
// the moment it will have been, should nothing come meanwhile. Only async-signal-safe calls.
void look() {
  const int fd = WatchedConnection();
  const std::int64_t silent = silentFor(fd);
  if (silent < 0) return;  // the connection is gone, and the exchange with it
  if (silent >= g_limit_ms) {
    g_silent = true;
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  armIn(g_limit_ms - silent);
}

void onTimer(int) {
  const int saved_errno = errno;
  g_armed = false;
  if (g_exchanging) look();
  errno = saved_errno;
}

}  // namespace

bool WatchHostSilence(std::chrono::milliseconds limit) {
  if (limit.count() <= 0 || silentFor(WatchedConnection()) < 0) return false;
  struct sigaction action {};
  action.sa_handler = onTimer;
  action.sa_flags = SA_RESTART;
  ::sigfillset(&action.sa_mask);
  if (::sigaction(kSignal, &action, nullptr) != 0) return false;
  sigevent expiry{};
  expiry.sigev_notify = SIGEV_THREAD_ID;
  expiry.sigev_signo = kSignal;
  expiry._sigev_un._tid = ::gettid();  // glibc 2.36 does not name it sigev_notify_thread_id
  if (::timer_create(CLOCK_MONOTONIC, &expiry, &g_timer) != 0) return false;
  sigset_t signal;
  ::sigemptyset(&signal);
  ::sigaddset(&signal, kSignal);
  ::pthread_sigmask(SIG_UNBLOCK, &signal, nullptr);
  g_limit_ms = limit.count();
  return true;
}

void ExchangeBegins() {
  if (g_limit_ms == 0) return;
  // The timer's handler, should it come between these two, sees the exchange and arms the
  // timer itself.
  g_exchanging = true;
  if (!g_armed) look();
}

void ExchangeEnds() { g_exchanging = false; }

bool HostFellSilent() { return g_silent; }

}  // namespace cli::link
