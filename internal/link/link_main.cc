#include "internal/link/link_process.h"

#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/util/delimited_message_util.h>
#include <grpc/grpc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <thread>

#include "internal/link/connection.h"
#include "internal/link/framework.h"
#include "internal/link/link_process.pb.h"

namespace cli::link {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Ends the process once it holds more memory than kLinkMemoryLimit, or has spent more than
// kLinkCpuLimit of processor time since the later of its last answer and kLinkCpuWindow
// ago: an exchange or a quiet spell that takes that much is no daemon's doing, and the
// window keeps gRPC's own upkeep over days of waiting from adding up. It looks every
// 50 ms, and every 2 ms while memory grows: a flood grows it by up to 300 MB a second.
class Watchdog {
 public:
  Watchdog() : answered_at_(cpuTime().count()) {
    // Under valgrind every instruction costs tens of times more and valgrind's own memory
    // counts as the process's: the limits would end a healthy link.
    if (RUNNING_ON_VALGRIND) return;
    std::thread([this] { watch(); }).detach();  // it lives as long as the process
  }

  // An answer was given: processor time counts afresh.
  void Answered() { answered_at_ = cpuTime().count(); }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr milliseconds kLookEvery{50};
  static constexpr milliseconds kLookCloselyEvery{2};
  static constexpr long kGrowingKiB = 256;         // more since the last look: it grows
  static constexpr milliseconds kNoteEvery{1000};  // the window's resolution
  static constexpr std::size_t kNotesInWindow = kLinkCpuWindow / kNoteEvery;

  static microseconds toMicroseconds(const timeval& time) {
    return seconds(time.tv_sec) + microseconds(time.tv_usec);
  }
  static microseconds cpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return toMicroseconds(usage.ru_utime) + toMicroseconds(usage.ru_stime);
  }

  [[noreturn]] void watch() {
    std::deque<microseconds> window{cpuTime()};  // processor time, noted once a second
    Clock::time_point noted_at = Clock::now();
    long peak_kib = 0;
    for (;;) {
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      if (static_cast<std::size_t>(usage.ru_maxrss) * 1024 > kLinkMemoryLimit) {
        ::_exit(kExceededMemory);
      }
      const microseconds spent = toMicroseconds(usage.ru_utime) + toMicroseconds(usage.ru_stime);
      const microseconds since = std::max(window.front(), microseconds(answered_at_.load()));
      if (spent - since > kLinkCpuLimit) ::_exit(kExceededCpu);
      if (Clock::now() - noted_at >= kNoteEvery) {
        noted_at = Clock::now();
        window.push_back(spent);
        if (window.size() > kNotesInWindow) window.pop_front();
      }
      const bool growing = usage.ru_maxrss - peak_kib > kGrowingKiB;
      peak_kib = usage.ru_maxrss;
      std::this_thread::sleep_for(growing ? kLookCloselyEvery : kLookEvery);
    }
  }

  std::atomic<std::int64_t> answered_at_;  // microseconds of processor time
};

// The next request from the console; false once it has closed its end. (A delimited parse
// merges into what the message holds, so a reused message is cleared first.)
bool nextRequest(google::protobuf::io::ZeroCopyInputStream& from_console,
                 receiver::v1::ClientMessage& request) {
  request.Clear();
  return google::protobuf::util::ParseDelimitedFromZeroCopyStream(&request, &from_console, nullptr);
}

Liveness livenessOf(const process::Dial& dial) {
  return {.idle = seconds(dial.idle_s()),
          .probe_every = seconds(dial.probe_every_s()),
          .probes = dial.probes(),
          .unacknowledged = milliseconds(dial.unacknowledged_ms()),
          .longest_retry_gap = milliseconds(dial.longest_retry_gap_ms())};
}

process::Answer failureOf(const Error& error) {
  process::Answer answer;
  answer.mutable_failure()->set_text(error.text());
  answer.mutable_failure()->set_kind(static_cast<int>(error.kind()));
  return answer;
}

}  // namespace

void ServeLink(int fd) {
  ::signal(SIGPIPE, SIG_IGN);  // a console that has gone is seen as a failed write
  PrepareFramework();
  // Started once for the process's life: otherwise the first channel's short-lived objects
  // would start gRPC's threads, stop them and start them again.
  grpc_init();
  google::protobuf::io::FileInputStream from_console(fd);
  google::protobuf::io::FileOutputStream to_console(fd);
  const auto tell = [&to_console](const process::Answer& answer) {
    return google::protobuf::util::SerializeDelimitedToZeroCopyStream(answer, &to_console) &&
           to_console.Flush();
  };
  process::Dial dial;
  if (!google::protobuf::util::ParseDelimitedFromZeroCopyStream(&dial, &from_console, nullptr)) {
    ::_exit(0);
  }
  Watchdog watchdog;
  const Connection::Clock::time_point deadline{std::chrono::nanoseconds(dial.deadline_ns())};
  Result<std::unique_ptr<Connection>> connection =
      Connection::Dial(dial.target(), deadline, livenessOf(dial));
  if (!connection.ok()) {
    tell(failureOf(connection.error()));
    ::_exit(0);
  }
  process::Answer answer;
  answer.set_ready(true);
  if (!tell(answer)) ::_exit(0);
  watchdog.Answered();

  receiver::v1::ClientMessage request;
  while (nextRequest(from_console, request)) {
    const Result<std::string_view> reply =
        (*connection)->Exchange(request, *answer.mutable_reply());
    watchdog.Answered();
    if (!reply.ok()) {
      tell(failureOf(reply.error()));
      break;
    }
    if (!tell(answer)) break;
  }
  // The console closed its end, or the link is spent: the connection goes with the process.
  ::_exit(0);
}

bool IsLinkProcess(int argc, char** argv) {
  return argc == 1 && std::string_view(argv[0]) == kLinkProcessName;
}

}  // namespace cli::link
