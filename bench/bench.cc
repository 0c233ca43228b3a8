// The console measured side by side with a bare gRPC client, against the same simulated
// daemon on 127.0.0.1, in one run. Prints one table; asserts nothing.
//
//   bench [--quick]      (--quick: a smoke run that only proves every measurement works)
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "sim/discovery_responder.h"
#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
#include "testkit/namespace.h"
#include "testkit/transcript.h"

namespace cli::bench {
namespace {

using std::chrono::milliseconds;
using testkit::ChildProcess;
using Clock = std::chrono::steady_clock;

struct Settings {
  int commands = 20000;
  int runs = 5;  // runs per timed comparison; the median is reported
  int startup_runs = 15;
  int callgrind_small = 500;
  int callgrind_large = 1500;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A simulated daemon that notes when each message arrives.
class TimedDaemon {
 public:
  explicit TimedDaemon(const std::string& address = "127.0.0.1:0") {
    arrivals_.reserve(32768);
    sim::Behaviour behaviour;
    behaviour.on_message = [this](int, const std::string&) {
      std::lock_guard lock(mutex_);
      arrivals_.push_back(Clock::now());
    };
    auto started = sim::SimDaemon::Start(address, behaviour);
    if (!started.ok()) {
      std::fprintf(stderr, "bench: %s\n", started.error().text().c_str());
      std::exit(1);
    }
    daemon_ = std::move(started).value();
  }

  std::string address() const { return daemon_->address(); }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return arrivals_.size();
  }
  // Mean time between arrivals from message `from` on: the cost of one exchange once
  // connected (and, for the console, once its memory has been sampled).
  double microsPerExchange(std::size_t from) {
    std::lock_guard lock(mutex_);
    if (arrivals_.size() < from + 2) return 0;
    return std::chrono::duration<double, std::micro>(arrivals_.back() - arrivals_[from]).count() /
           static_cast<double>(arrivals_.size() - 1 - from);
  }

 private:
  std::unique_ptr<sim::SimDaemon> daemon_;
  std::mutex mutex_;
  std::vector<Clock::time_point> arrivals_;
};

std::string commandLines(int from, int to) {
  std::string lines;
  for (int i = from; i < to; ++i) {
    lines += i % 3 == 0 ? "av\n" : i % 3 == 1 ? "af " + std::to_string(1000 + i) + "\n" : "get\n";
  }
  return lines;
}

std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                    testkit::Stream output = testkit::Stream::kPipe) {
  auto child = ChildProcess::Start(argv, testkit::Stream::kPipe, output);
  if (!child.ok()) {
    std::fprintf(stderr, "bench: cannot start %s\n", argv[0].c_str());
    std::exit(1);
  }
  return std::move(child).value();
}

// Pumps the child's output until `done` holds or the child ends.
void waitUntil(ChildProcess& child, const std::function<bool()>& done) {
  while (!done() && !child.Wait(milliseconds(5)).has_value()) {
  }
}

// The first thousand commands warm up (and the console pauses after them to be sampled);
// exchanges are timed from there on.
constexpr int kWarmUp = 1000;

struct Run {
  double micros_per_command = 0;
  long peak_kib = 0;
  long rss_after_first_kib = 0;  // the console only: after the first thousand commands
  long rss_after_all_kib = 0;
};

Run consoleRun(int commands) {
  TimedDaemon daemon;
  // Its replies go where a terminal's would, not into this process: reading them here
  // would make the console wait on us.
  auto console = start({CLI_PATH, "-addr", daemon.address()}, testkit::Stream::kDevNull);
  const int first = std::min(kWarmUp, commands - 2);
  std::binary_semaphore sampled(0);
  std::thread typist([&] {
    console->Type(commandLines(0, first));
    sampled.acquire();
    console->Type(commandLines(first, commands));
    sampled.acquire();
    console->CloseInput();
  });
  Run run;
  const auto sample = [&](std::size_t after) {
    waitUntil(*console, [&] { return daemon.count() >= after; });
    std::this_thread::sleep_for(milliseconds(50));  // the last reply printed, input awaited
    return console->ResidentKiB();
  };
  run.rss_after_first_kib = sample(first);
  sampled.release();
  run.rss_after_all_kib = sample(commands);
  run.peak_kib = console->PeakResidentKiB();
  sampled.release();
  console->Wait(milliseconds(60000));
  typist.join();
  run.micros_per_command = daemon.microsPerExchange(first);
  return run;
}

Run bareRun(const char* program, int commands) {
  TimedDaemon daemon;
  auto bare = start({program, daemon.address(), std::to_string(commands)});
  bare->WaitForOutput("done\n", milliseconds(60000));
  const long peak_kib = bare->PeakResidentKiB();
  bare->CloseInput();
  bare->Wait(milliseconds(10000));
  return {.micros_per_command = daemon.microsPerExchange(std::min(kWarmUp, commands - 2)),
          .peak_kib = peak_kib};
}

// Instructions of a whole run under callgrind, all threads together.
double instructions(std::vector<std::string> argv, const std::string& input) {
  argv.insert(argv.begin(),
              {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"});
  auto run = start(argv);
  std::thread typist([&] {
    run->Type(input);
    run->CloseInput();
  });
  run->Wait(milliseconds(600000));
  typist.join();
  std::smatch found;
  const std::string& err = run->err();
  if (!std::regex_search(err, found, std::regex(R"(Collected : (\d+))"))) return 0;
  return std::stod(found[1]);
}

double consoleInstructionsPerCommand(const Settings& s) {
  TimedDaemon daemon;
  const auto total = [&](int n) {
    return instructions({CLI_PATH, "-addr", daemon.address()}, commandLines(0, n));
  };
  return (total(s.callgrind_large) - total(s.callgrind_small)) /
         (s.callgrind_large - s.callgrind_small);
}

double bareInstructionsPerCommand(const Settings& s) {
  TimedDaemon daemon;
  const auto total = [&](int n) {
    return instructions({BARE_CLIENT_PATH, daemon.address(), std::to_string(n)}, "");
  };
  return (total(s.callgrind_large) - total(s.callgrind_small)) /
         (s.callgrind_large - s.callgrind_small);
}

// Exec to the first sign of life: the console's first prompt, the bare client's "ready".
double startupMillis(const std::vector<std::string>& argv, std::string_view sign) {
  const auto began = Clock::now();
  auto program = start(argv);
  program->WaitForOutput(sign, milliseconds(10000));
  const double took = millisSince(began);
  program->CloseInput();
  program->Wait(milliseconds(10000));
  return took;
}

// Milliseconds from the lost-link line to the new greeting, beyond the two-second pause,
// with the daemon restarted while the console was connected.
double reconnectAfterRestartMillis() {
  auto daemon = std::make_unique<TimedDaemon>();
  const std::string address = daemon->address();
  auto console = start({CLI_PATH, "-addr", address});
  const std::string greeting = testkit::Greeting(address);
  console->WaitForOutput(greeting, milliseconds(10000));
  daemon.reset();
  daemon = std::make_unique<TimedDaemon>(address);
  console->Type("get\n");
  console->WaitForOutput(testkit::kLost, milliseconds(10000));
  const auto lost = Clock::now();
  console->WaitForOutput(greeting, milliseconds(10000), 2);
  const double took = millisSince(lost) - 2000;
  console->CloseInput();
  console->Wait(milliseconds(10000));
  return took;
}

// Milliseconds from the daemon listening to the greeting, the daemon appearing `into` the
// console's first dial attempt.
double connectMidDialMillis(milliseconds into) {
  std::string address;
  {
    TimedDaemon probe;  // only to learn a free port
    address = probe.address();
  }
  auto console = start({CLI_PATH, "-addr", address});
  std::this_thread::sleep_for(into);
  TimedDaemon daemon(address);
  const auto listening = Clock::now();
  console->WaitForOutput("> ", milliseconds(10000));
  const double took = millisSince(listening);
  console->CloseInput();
  console->Wait(milliseconds(10000));
  return took;
}

// Start to greeting with discovery, less the same with -addr (a private namespace only).
std::optional<double> discoveryCostMillis(int runs) {
  if (!testkit::InPrivateNetworkNamespace()) return std::nullopt;
  TimedDaemon daemon;
  auto responder = sim::DiscoveryResponder::Start(
      {.bind_address = "0.0.0.0", .port = 50052, .advertised = daemon.address()});
  if (!responder.ok()) return std::nullopt;
  std::vector<double> costs;
  for (int i = 0; i < runs; ++i) {
    costs.push_back(startupMillis({CLI_PATH, "-config="}, "> ") -
                    startupMillis({CLI_PATH, "-addr", daemon.address()}, "> "));
  }
  return median(costs);
}

struct Row {
  std::string measure;
  double console;
  std::optional<double> reference;
  double target;  // upper bound on the ratio, or on the console's own figure without reference
  std::string unit;
};

void print(const std::vector<Row>& rows) {
  std::printf("%-48s %12s %12s %8s %8s  %s\n", "measure", "console", "reference", "ratio", "target",
              "");
  for (const Row& row : rows) {
    const double judged = row.reference ? row.console / *row.reference : row.console;
    char reference[32] = "-";
    char ratio[32] = "-";
    if (row.reference) {
      std::snprintf(reference, sizeof reference, "%.1f", *row.reference);
      std::snprintf(ratio, sizeof ratio, "%.2f", judged);
    }
    std::printf("%-48s %12.1f %12s %8s %8.2f  %s\n", (row.measure + " (" + row.unit + ")").c_str(),
                row.console, reference, ratio, row.target, judged <= row.target ? "met" : "MISSED");
  }
}

int run(const Settings& s) {
  std::vector<double> console_us, bare_us, console_peak, shared_peak, growth;
  for (int i = 0; i < s.runs; ++i) {
    const Run console = consoleRun(s.commands);
    console_us.push_back(console.micros_per_command);
    console_peak.push_back(static_cast<double>(console.peak_kib) / 1024.0);
    growth.push_back(static_cast<double>(console.rss_after_all_kib - console.rss_after_first_kib));
    bare_us.push_back(bareRun(BARE_CLIENT_PATH, s.commands).micros_per_command);
    shared_peak.push_back(
        static_cast<double>(bareRun(BARE_CLIENT_SHARED_PATH, s.commands).peak_kib) / 1024.0);
  }

  std::vector<double> console_start, shared_start;
  {
    TimedDaemon daemon;
    for (int i = 0; i < s.startup_runs; ++i) {
      console_start.push_back(startupMillis({CLI_PATH, "-addr", daemon.address()}, "> "));
      shared_start.push_back(
          startupMillis({BARE_CLIENT_SHARED_PATH, daemon.address(), "1"}, "ready\n"));
    }
  }

  std::vector<double> restart, mid_dial;
  for (int i = 0; i < std::max(1, s.runs / 2); ++i) {
    restart.push_back(reconnectAfterRestartMillis());
    mid_dial.push_back(connectMidDialMillis(milliseconds(1300 + 900 * i)));
  }

  std::vector<Row> rows = {
      {"per command, " + std::to_string(s.commands) + " piped", median(console_us), median(bare_us),
       1.10, "us"},
      {"instructions per command", consoleInstructionsPerCommand(s), bareInstructionsPerCommand(s),
       1.15, "count"},
      {"start-up to first prompt, vs shared-library bare", median(console_start),
       median(shared_start), 0.5, "ms"},
      {"peak RSS, vs shared-library bare", median(console_peak), median(shared_peak), 0.6, "MiB"},
      {"RSS growth, 1000 to all commands", median(growth), std::nullopt, 1024, "KiB"},
      {"greeting after restart, past the 2 s pause", median(restart), std::nullopt, 150, "ms"},
      {"greeting after listening, mid-dial", median(mid_dial), std::nullopt, 250, "ms"},
  };
  if (const auto cost = discoveryCostMillis(s.runs)) {
    rows.push_back({"discovery, start to greeting over -addr", *cost, std::nullopt, 50, "ms"});
  } else {
    std::printf("(discovery not measured: no private network namespace)\n");
  }
  print(rows);
  return 0;
}

}  // namespace
}  // namespace cli::bench

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  cli::bench::Settings settings;
  if (argc > 1 && std::strcmp(argv[1], "--quick") == 0) {
    settings = {.commands = 1200,
                .runs = 1,
                .startup_runs = 2,
                .callgrind_small = 20,
                .callgrind_large = 60};
  }
  return cli::bench::run(settings);
}
