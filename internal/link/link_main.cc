#include "internal/link/link_main.h"

#include <grpc/grpc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "internal/link/connection.h"
#include "internal/link/framework.h"
#include "internal/link/host_silence.h"
#include "internal/link/link_process.pb.h"
#include "internal/link/pair_channel.h"

// Under valgrind the limits are off (see ServeLink). A build without valgrind's header is
// never run under it as far as they know.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace cli::link {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// --- Limits ---------------------------------------------------------------------------

// The stack of each thread gRPC starts: far more than its calls take, and each counts in
// full against the data limit.
constexpr std::size_t kThreadStack = std::size_t{1} << 20;

// An allocation past the data limit: operator new ends the process at once; gRPC's own
// allocator aborts, and code that takes an allocation for granted faults. Either is told
// from any other abort or fault by whether the limit has been reached.
[[noreturn]] void outOfMemory() { ::_exit(kExceededMemory); }

void onAbortOrFault(int signal) {
  constexpr std::size_t kHeadroom = std::size_t{16} << 20;
  void* room =
      ::mmap(nullptr, kHeadroom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) ::_exit(kExceededMemory);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void limitMemory() {
  pthread_attr_t threads;
  ::pthread_attr_init(&threads);
  ::pthread_attr_setstacksize(&threads, kThreadStack);
  ::pthread_setattr_default_np(&threads);
  ::pthread_attr_destroy(&threads);
  std::set_new_handler(outOfMemory);
  for (const int signal : {SIGABRT, SIGSEGV, SIGBUS}) ::signal(signal, onAbortOrFault);
  if (kLinkMemoryLimit == 0) return;
  const rlimit data{kLinkMemoryLimit, kLinkMemoryLimit};
  ::setrlimit(RLIMIT_DATA, &data);
}

// The processor-time budget between answers. A timer on the process's processor-time clock
// ticks at each quarter of the budget, and nothing is done at an answer but to count it:
// four ticks in a row with no answer between them end the process, after it has spent
// between one and one and a quarter budgets since its last answer. A run of ticks spread
// over more than kLinkCpuWindow starts again: that is gRPC's upkeep over a long quiet spell,
// not the daemon's data.
std::atomic<std::uint64_t> g_answers{0};
std::uint64_t g_answers_at_tick = 0;  // the handler's own, from tick to tick
int g_quiet_ticks = 0;
std::int64_t g_quiet_since_ns = 0;  // CLOCK_MONOTONIC, at the run's first tick
constexpr int kTicksPerBudget = 4;

std::int64_t monotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Only async-signal-safe calls.
void onCpuTick(int) {
  const std::uint64_t answers = g_answers.load(std::memory_order_relaxed);
  if (answers != g_answers_at_tick) {
    g_answers_at_tick = answers;
    g_quiet_ticks = 0;
    return;
  }
  const std::int64_t now = monotonicNs();
  if (g_quiet_ticks == 0 || now - g_quiet_since_ns > nanoseconds(kLinkCpuWindow).count()) {
    g_quiet_ticks = 0;
    g_quiet_since_ns = now;
  }
  if (++g_quiet_ticks >= kTicksPerBudget) ::_exit(kExceededCpu);
}

// Starts the budget's timer; false if the system has no such timer, which leaves the link
// unbounded.
bool limitCpu(nanoseconds budget) {
  ::signal(SIGXCPU, onCpuTick);
  sigevent tick{};
  tick.sigev_notify = SIGEV_SIGNAL;
  tick.sigev_signo = SIGXCPU;
  timer_t timer;
  if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &tick, &timer) != 0) return false;
  const nanoseconds quarter = budget / kTicksPerBudget;
  timespec every{};
  every.tv_sec = static_cast<time_t>(quarter.count() / 1'000'000'000);
  every.tv_nsec = static_cast<long>(quarter.count() % 1'000'000'000);
  const itimerspec ticks{.it_interval = every, .it_value = every};
  return ::timer_settime(timer, 0, &ticks, nullptr) == 0;
}

// An answer went to the console: the budget starts afresh.
void answered() { g_answers.fetch_add(1, std::memory_order_relaxed); }

// --- The link ---------------------------------------------------------------------------

Liveness livenessOf(const process::Dial& dial) {
  return {.idle = seconds(dial.idle_s()),
          .probe_every = seconds(dial.probe_every_s()),
          .probes = dial.probes(),
          .unacknowledged = milliseconds(dial.unacknowledged_ms()),
          .longest_retry_gap = milliseconds(dial.longest_retry_gap_ms())};
}

// Why an exchange failed: the host's silence, when that is what ended it.
Error failureOf(const Error& exchange, milliseconds silence_limit) {
  if (!HostFellSilent()) return exchange;
  char text[128];
  std::snprintf(text, sizeof text,
                "rpc error: code = Unavailable desc = the daemon's host has answered nothing "
                "for %g s",
                static_cast<double>(silence_limit.count()) / 1000);
  return Error(text, ErrorKind::kLinkEnded);
}

bool tellFailure(PairChannel& console, const Error& error) {
  process::Failure failure;
  failure.set_text(error.text());
  failure.set_kind(static_cast<int>(error.kind()));
  return console.SendBuilt(FrameKind::kFailure,
                           [&](std::string& out) { failure.AppendToString(&out); });
}

}  // namespace

bool IsLinkProcess(int argc, char** argv) {
  struct stat socket {};
  return argc == 2 && std::string_view(argv[1]) == kLinkProcessArgument &&
         ::fstat(kLinkProcessFd, &socket) == 0 && S_ISSOCK(socket.st_mode);
}

void ServeLink(int fd) {
  ::signal(SIGPIPE, SIG_IGN);  // a console that has gone is seen as a failed write
  // Under valgrind every instruction costs tens of times more and valgrind's own memory
  // counts as the process's: the limits would end a healthy link.
  const bool limited = !RUNNING_ON_VALGRIND;
  if (limited) limitMemory();
  PrepareFramework();
  // Started once for the process's life: otherwise the first channel's short-lived objects
  // would start gRPC's threads, stop them and start them again.
  grpc_init();
  PairChannel console(fd);
  process::Dial dial;
  const std::optional<Frame> first = console.Receive();
  if (!first || first->kind != FrameKind::kDial ||
      !dial.ParseFromArray(first->payload.data(), static_cast<int>(first->payload.size()))) {
    ::_exit(0);
  }
  if (limited) limitCpu(milliseconds(dial.cpu_budget_ms()));
  const Connection::Clock::time_point deadline{nanoseconds(dial.deadline_ns())};
  Result<std::unique_ptr<Connection>> connection =
      Connection::Dial(dial.target(), deadline, livenessOf(dial));
  if (!connection.ok()) {
    tellFailure(console, connection.error());
    ::_exit(0);
  }
  const milliseconds silence_limit(dial.unacknowledged_ms());
  WatchHostSilence(silence_limit);
  if (!console.Send(FrameKind::kReady, "")) ::_exit(0);
  answered();
  for (;;) {
    const std::optional<Frame> request = console.Receive();
    if (!request || request->kind != FrameKind::kRequest) break;  // the console has closed
    ExchangeBegins();
    const Result<std::monostate> exchanged =
        (*connection)->Exchange(request->payload, console.StartFrame());
    ExchangeEnds();
    answered();
    if (!exchanged.ok()) {
      tellFailure(console, failureOf(exchanged.error(), silence_limit));
      break;
    }
    if (!console.SendFrame(FrameKind::kReply)) break;
  }
  // The connection goes with the process.
  ::_exit(0);
}

}  // namespace cli::link
