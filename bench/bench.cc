// The console measured side by side with a bare gRPC client as a C++ user writes it, and
// with the same client at its floor (the framework prepared as the console prepares it),
// against the same daemons on 127.0.0.1, in one run. Prints one table; its exit status says
// only whether every figure came out (targets are judged in the table, not asserted).
//
//   bench [--quick]      (--quick: a smoke run that only proves every measurement works)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/common/unique_fd.h"
#include "internal/link/framework.h"
#include "sim/discovery_responder.h"
#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
#include "testkit/daemon.h"
#include "testkit/far_host.h"
#include "testkit/namespace.h"
#include "testkit/ports.h"
#include "testkit/transcript.h"

namespace cli::bench {
namespace {

using std::chrono::milliseconds;
using testkit::ChildProcess;
using Clock = std::chrono::steady_clock;

struct Settings {
  int commands = 20000;  // the memory run
  int runs = 3;          // per timed or counted comparison; the median is reported
  int startup_runs = 15;
  int cpu_small = 1000;  // CPU and wall time per command: the difference of two runs
  int cpu_large = 6000;
  int cpu_runs = 5;            // timed rows are the noisiest
  int callgrind_small = 1000;  // instructions per command: likewise
  int callgrind_large = 5000;
  milliseconds idle{120000};  // the idle wake-ups' spell
};

// A figure or a wait that did not come out makes the whole run fail, --quick included.
bool g_failed = false;

double checked(double figure, const char* what, bool may_be_zero = false) {
  if (!std::isfinite(figure) || (!may_be_zero && figure == 0)) {
    std::fprintf(stderr, "bench: no figure for %s\n", what);
    g_failed = true;
  }
  return figure;
}

void require(bool held, const char* what) {
  if (held) return;
  std::fprintf(stderr, "bench: timed out: %s\n", what);
  g_failed = true;
}

double median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

testkit::ReservedPort reservedPort() {
  auto port = testkit::ReservedPort::Take();
  if (!port.ok()) {
    std::fprintf(stderr, "bench: %s\n", port.error().text().c_str());
    std::exit(1);
  }
  return std::move(port).value();
}

// A simulated daemon in this process, for the memory and reconnection rows.
class Daemon {
 public:
  explicit Daemon(const std::string& address = "127.0.0.1:0") {
    auto started = testkit::StartDaemon(address);
    if (!started.ok()) {
      std::fprintf(stderr, "bench: %s\n", started.error().text().c_str());
      std::exit(1);
    }
    daemon_ = std::move(started).value();
  }
  std::string address() const { return daemon_->address(); }
  std::size_t count() const { return daemon_->Received().size(); }

 private:
  std::unique_ptr<sim::SimDaemon> daemon_;
};

// A daemon in a process of its own, pinned to the CPU that the measured client gets too,
// so that client and daemon take turns on one core as the timed rows need.
class PinnedDaemon {
 public:
  explicit PinnedDaemon(std::vector<std::string> argv) : port_(reservedPort()) {
    for (std::string& arg : argv) {
      if (arg.ends_with(":PORT")) arg.replace(arg.size() - 4, 4, std::to_string(port_.number()));
    }
    argv.insert(argv.begin(), kPinned.begin(), kPinned.end());
    process_ = start(argv, testkit::Stream::kDevNull);
    require(waitForListening(), "a daemon to listen");
  }
  std::string address() const { return port_.address(); }

  static constexpr std::array<const char*, 3> kPinned = {"/usr/bin/taskset", "-c", "0"};

 private:
  bool waitForListening() const {
    const auto deadline = Clock::now() + milliseconds(10000);
    while (Clock::now() < deadline) {
      const UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<std::uint16_t>(port_.number()));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(probe.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
  }

  testkit::ReservedPort port_;
  std::unique_ptr<ChildProcess> process_;
};

std::string commandLines(int from, int to) {
  std::string lines;
  for (int i = from; i < to; ++i) {
    lines += i % 3 == 0 ? "av\n" : i % 3 == 1 ? "af " + std::to_string(1000 + i) + "\n" : "get\n";
  }
  return lines;
}

// Pumps the child's output until `done` holds or the child ends.
void waitUntil(ChildProcess& child, const std::function<bool()>& done) {
  while (!done() && !child.Wait(milliseconds(5)).has_value()) {
  }
}

// The programs measured, each doing `commands` exchanges with the daemon at `address`.
enum class Client { kConsole, kBare, kBareFloor };

std::vector<std::string> argvFor(Client client, const std::string& address, int commands) {
  switch (client) {
    case Client::kConsole:
      return {CLI_PATH, "-addr", address};
    case Client::kBare:
      return {BARE_CLIENT_PATH, address, std::to_string(commands)};
    case Client::kBareFloor:
      return {BARE_CLIENT_PATH, address, std::to_string(commands), "--floor"};
  }
  return {};
}

// Runs `argv` to its end, the console's commands typed in (its replies going where a
// terminal's would, not into this process, which would make it wait on us).
std::unique_ptr<ChildProcess> runToEnd(Client client, std::vector<std::string> argv, int commands) {
  const bool console = client == Client::kConsole;
  auto program = start(argv, console ? testkit::Stream::kDevNull : testkit::Stream::kPipe);
  std::thread typist([&] {
    if (console) program->Type(commandLines(0, commands));
    program->CloseInput();
  });
  require(program->Wait(milliseconds(600000)) == 0, "a client to finish its commands");
  typist.join();
  return program;
}

struct Cost {
  double cpu_us = 0;
  double wall_us = 0;
};

// Client CPU and wall time per command: two runs of different lengths, differenced, so
// that start-up and shutdown cancel out.
Cost costPerCommand(Client client, const std::string& address, const Settings& s) {
  const auto measure = [&](int commands) {
    std::vector<std::string> argv = argvFor(client, address, commands);
    argv.insert(argv.begin(), PinnedDaemon::kPinned.begin(), PinnedDaemon::kPinned.end());
    const auto began = Clock::now();
    const auto program = runToEnd(client, argv, commands);
    return std::pair(program->CpuSeconds() * 1e6, millisSince(began) * 1e3);
  };
  std::vector<double> cpu, wall;
  for (int i = 0; i < s.cpu_runs; ++i) {
    const auto [small_cpu, small_wall] = measure(s.cpu_small);
    const auto [large_cpu, large_wall] = measure(s.cpu_large);
    cpu.push_back((large_cpu - small_cpu) / (s.cpu_large - s.cpu_small));
    wall.push_back((large_wall - small_wall) / (s.cpu_large - s.cpu_small));
  }
  return {.cpu_us = median(cpu), .wall_us = median(wall)};
}

// Instructions of a whole run under callgrind, all threads and processes together: each
// process (the console and its link processes) writes its own log, whose closing count is
// summed.
double instructions(Client client, const std::string& address, int commands) {
  const std::filesystem::path logs =
      std::filesystem::temp_directory_path() / ("callgrind-logs-" + std::to_string(::getpid()));
  std::filesystem::remove_all(logs);
  std::filesystem::create_directories(logs);
  std::vector<std::string> argv = argvFor(client, address, commands);
  argv.insert(argv.begin(),
              {"/usr/bin/valgrind", "--tool=callgrind", "--trace-children=yes",
               "--callgrind-out-file=/dev/null", "--log-file=" + (logs / "%p").string()});
  auto run = start(argv);
  std::thread typist([&] {
    if (client == Client::kConsole) run->Type(commandLines(0, commands));
    run->CloseInput();
  });
  require(run->Wait(milliseconds(600000)).has_value(), "a run under callgrind");
  typist.join();
  constexpr std::string_view kTotal = "Collected : ";
  double total = 0;
  for (const auto& log : std::filesystem::directory_iterator(logs)) {
    std::FILE* file = std::fopen(log.path().c_str(), "r");
    char line[512];
    while (file != nullptr && std::fgets(line, sizeof line, file)) {
      if (const char* at = std::strstr(line, kTotal.data())) total += std::atof(at + kTotal.size());
    }
    if (file != nullptr) std::fclose(file);
  }
  std::filesystem::remove_all(logs);
  return total;
}

// The hop alone: processor time per command of two processes passing a command's bytes
// over a socket pair, pinned to one CPU as the clients are (bench/hop.cc).
double hopCpuPerCommand(const Settings& s) {
  const auto measure = [&](int commands) {
    auto hop = start({PinnedDaemon::kPinned[0], PinnedDaemon::kPinned[1], PinnedDaemon::kPinned[2],
                      HOP_PATH, std::to_string(commands)});
    require(hop->Wait(milliseconds(60000)) == 0, "the hop to finish");
    return hop->out().empty() ? std::nan("") : std::stod(hop->out());
  };
  std::vector<double> per_command;
  for (int i = 0; i < s.cpu_runs; ++i) {
    per_command.push_back((measure(s.cpu_large) - measure(s.cpu_small)) /
                          (s.cpu_large - s.cpu_small));
  }
  return median(per_command);
}

// Context switches of every thread of `pid` and of its children (the console's link
// process), from /proc.
long contextSwitches(pid_t pid) {
  std::vector<pid_t> processes = {pid};
  if (std::FILE* children = std::fopen(
          ("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children").c_str(),
          "r")) {
    for (pid_t child = 0; std::fscanf(children, "%d", &child) == 1;) processes.push_back(child);
    std::fclose(children);
  }
  long total = 0;
  for (const pid_t process : processes) {
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      std::FILE* status = std::fopen((task.path() / "status").c_str(), "r");
      if (status == nullptr) continue;
      char line[256];
      long count = 0;
      while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1 ||
            std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &count) == 1) {
          total += count;
        }
      }
      std::fclose(status);
    }
  }
  return total;
}

// Wake-ups a second of a program that sits connected and idle, once it shows `sign`.
double idleWakeups(const std::vector<std::string>& argv, std::string_view sign,
                   milliseconds how_long) {
  auto program = start(argv);
  require(program->WaitForOutput(sign, milliseconds(10000)), "a program to sit idle");
  std::this_thread::sleep_for(milliseconds(1000));  // the start's own work done
  const long before = contextSwitches(program->pid());
  std::this_thread::sleep_for(how_long);
  const long after = contextSwitches(program->pid());
  program->CloseInput();
  program->Wait(milliseconds(10000));
  return static_cast<double>(after - before) / std::chrono::duration<double>(how_long).count();
}

double instructionsPerCommand(Client client, const std::string& address, const Settings& s) {
  std::vector<double> per_command;
  for (int i = 0; i < s.runs; ++i) {
    per_command.push_back((instructions(client, address, s.callgrind_large) -
                           instructions(client, address, s.callgrind_small)) /
                          (s.callgrind_large - s.callgrind_small));
  }
  return median(per_command);
}

// Peak and growth of the console's memory over a long run (its link process's peak
// included); the bare clients' peak.
struct Memory {
  double peak_mib = 0;
  double growth_kib = 0;
};

constexpr int kWarmUp = 1000;

Memory consoleMemory(int commands) {
  Daemon daemon;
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
  const auto sample = [&](std::size_t after) {
    waitUntil(*console, [&] { return daemon.count() >= after; });
    std::this_thread::sleep_for(milliseconds(50));  // the last reply printed, input awaited
    return console->ResidentKiB() + console->ChildrenResidentKiB();
  };
  const long after_first = sample(first);
  sampled.release();
  const long after_all = sample(commands);
  const long peak = console->PeakResidentKiB() + console->ChildrenPeakResidentKiB();
  sampled.release();
  require(console->Wait(milliseconds(60000)) == 0, "the console to finish its commands");
  typist.join();
  return {.peak_mib = static_cast<double>(peak) / 1024.0,
          .growth_kib = static_cast<double>(after_all - after_first)};
}

double barePeakMiB(const char* program, int commands) {
  Daemon daemon;
  auto bare = start({program, daemon.address(), std::to_string(commands)});
  require(bare->WaitForOutput("done\n", milliseconds(60000)), "a bare client's commands");
  const long peak_kib = bare->PeakResidentKiB();
  bare->CloseInput();
  bare->Wait(milliseconds(10000));
  return static_cast<double>(peak_kib) / 1024.0;
}

// Exec to the first sign of life: the console's first prompt, the bare client's "ready".
double startupMillis(const std::vector<std::string>& argv, std::string_view sign) {
  const auto began = Clock::now();
  auto program = start(argv);
  require(program->WaitForOutput(sign, milliseconds(10000)), "a program's first sign of life");
  const double took = millisSince(began);
  program->CloseInput();
  program->Wait(milliseconds(10000));
  return took;
}

// Milliseconds from the lost-link line to the new greeting, beyond the two-second pause,
// with the daemon restarted while the console was connected.
double reconnectAfterRestartMillis() {
  const testkit::ReservedPort port = reservedPort();
  const std::string address = port.address();
  auto daemon = std::make_unique<Daemon>(address);
  auto console = start({CLI_PATH, "-addr", address});
  const std::string greeting = testkit::Greeting(address);
  require(console->WaitForOutput(greeting, milliseconds(10000)), "the greeting");
  daemon.reset();
  daemon = std::make_unique<Daemon>(address);
  console->Type("get\n");
  require(console->WaitForOutput(testkit::kLost, milliseconds(10000)), "the lost-link line");
  const auto lost = Clock::now();
  require(console->WaitForOutput(greeting, milliseconds(10000), 2), "the second greeting");
  const double took = millisSince(lost) - 2000;
  console->CloseInput();
  console->Wait(milliseconds(10000));
  return took;
}

// Milliseconds from the daemon listening to the greeting, the daemon appearing `into` the
// console's first dial attempt.
double connectMidDialMillis(milliseconds into) {
  const testkit::ReservedPort port = reservedPort();
  const std::string address = port.address();
  auto console = start({CLI_PATH, "-addr", address});
  std::this_thread::sleep_for(into);
  Daemon daemon(address);
  const auto listening = Clock::now();
  require(console->WaitForOutput("> ", milliseconds(10000)), "the greeting mid-dial");
  const double took = millisSince(listening);
  console->CloseInput();
  console->Wait(milliseconds(10000));
  return took;
}

// Start to greeting with discovery, less the same with -addr (a private namespace only).
std::optional<double> discoveryCostMillis(int runs) {
  if (!testkit::InPrivateNetworkNamespace()) return std::nullopt;
  Daemon daemon;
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

// Over a slow link (a private namespace only): the console's start to greeting at a 300 ms
// round trip, and the connections it opens for one dial at a 1 s round trip.
struct SlowLink {
  double greeting_ms;
  double connections;
};

struct SlowLinkRuns {
  std::vector<double> greetings_ms;
  int connections;
};

// The console started `runs` times against a daemon whose link delays each way by
// `one_way`.
std::optional<SlowLinkRuns> overSlowLink(milliseconds one_way, int runs) {
  auto host = testkit::FarHost::Start({.delay = one_way});
  if (!host.ok()) return std::nullopt;
  auto daemon = (*host)->Run({RECEIVER_SIM_PATH, "--listen=0.0.0.0:50051"});
  if (!daemon.ok()) return std::nullopt;
  require((*daemon)->WaitForOutput("listening on", milliseconds(10000)), "a far daemon");
  const std::string address = std::string(testkit::Wire::kFar) + ":50051";
  SlowLinkRuns measured{};
  for (int i = 0; i < runs; ++i) {
    measured.greetings_ms.push_back(startupMillis({CLI_PATH, "-addr", address}, "> "));
  }
  measured.connections = (*host)->wire().ConnectionsOpened();
  return measured;
}

std::optional<SlowLink> slowLink(int runs) {
  if (!testkit::InPrivateNetworkNamespace()) return std::nullopt;
  const auto round_trip_300ms = overSlowLink(milliseconds(150), runs);
  const auto round_trip_1s = overSlowLink(milliseconds(500), 1);
  if (!round_trip_300ms || !round_trip_1s) return std::nullopt;
  return SlowLink{.greeting_ms = median(round_trip_300ms->greetings_ms),
                  .connections = static_cast<double>(round_trip_1s->connections)};
}

struct Row {
  std::string measure;
  double console;
  std::optional<double> reference;
  // Upper bound on the ratio, or on the console's own figure when there is no reference;
  // none for a figure shown only to explain the others.
  std::optional<double> target;
  std::string unit;
};

void print(const std::vector<Row>& rows) {
  std::printf("| %s | %s | %s | %s | %s |\n|---|---|---|---|---|\n", "measure", "console",
              "reference", "ratio", "target");
  for (const Row& row : rows) {
    const double judged = row.reference ? row.console / *row.reference : row.console;
    char reference[32] = "–", ratio[32] = "–", target[48] = "–";
    if (row.reference) {
      std::snprintf(reference, sizeof reference, "%.1f", *row.reference);
      std::snprintf(ratio, sizeof ratio, "%.2f", judged);
    }
    if (row.target) {
      std::snprintf(target, sizeof target, "≤ %.2f %s", *row.target,
                    judged <= *row.target ? "met" : "MISSED");
    }
    std::printf("| %s (%s) | %.1f | %s | %s | %s |\n", row.measure.c_str(), row.unit.c_str(),
                row.console, reference, ratio, target);
  }
}

int run(const Settings& s) {
  std::vector<Row> rows;
  {
    PinnedDaemon lean({LEAN_DAEMON_PATH, "127.0.0.1:PORT"});
    const std::string at = lean.address();
    const double console = checked(instructionsPerCommand(Client::kConsole, at, s), "console");
    const double bare = checked(instructionsPerCommand(Client::kBare, at, s), "bare client");
    const double floor = checked(instructionsPerCommand(Client::kBareFloor, at, s), "floor");
    rows.push_back({"instructions per command, vs bare client", console, bare, 0.80, "count"});
    rows.push_back({"instructions per command, vs floor client", console, floor, 1.05, "count"});

    const Cost console_cost = costPerCommand(Client::kConsole, at, s);
    const Cost bare_cost = costPerCommand(Client::kBare, at, s);
    const Cost floor_cost = costPerCommand(Client::kBareFloor, at, s);
    const double hop = checked(hopCpuPerCommand(s), "hop CPU");
    rows.push_back({"client CPU per command, lean daemon, vs bare client",
                    checked(console_cost.cpu_us, "console CPU"),
                    checked(bare_cost.cpu_us, "bare CPU"), 1.30, "us"});
    rows.push_back({"client CPU per command, lean daemon, vs bare client + hop",
                    console_cost.cpu_us, bare_cost.cpu_us + hop, 1.10, "us"});
    rows.push_back({"the hop alone: two processes passing a command's bytes", hop, std::nullopt,
                    std::nullopt, "us"});
    rows.push_back({"client CPU per command, lean daemon, vs floor client", console_cost.cpu_us,
                    checked(floor_cost.cpu_us, "floor CPU"), std::nullopt, "us"});
    rows.push_back({"wall time per command, lean daemon, vs bare client",
                    checked(console_cost.wall_us, "console wall"),
                    checked(bare_cost.wall_us, "bare wall"), std::nullopt, "us"});
  }
  {
    PinnedDaemon simulated({RECEIVER_SIM_PATH, "--listen=127.0.0.1:PORT"});
    const Cost console_cost = costPerCommand(Client::kConsole, simulated.address(), s);
    const Cost bare_cost = costPerCommand(Client::kBare, simulated.address(), s);
    rows.push_back({"client CPU per command, simulated daemon, vs bare client",
                    checked(console_cost.cpu_us, "console CPU"),
                    checked(bare_cost.cpu_us, "bare CPU"), std::nullopt, "us"});
  }

  {
    PinnedDaemon lean({LEAN_DAEMON_PATH, "127.0.0.1:PORT"});
    const double console = idleWakeups({CLI_PATH, "-addr", lean.address()}, "> ", s.idle);
    const double bare = idleWakeups({BARE_CLIENT_PATH, lean.address(), "1"}, "done\n", s.idle);
    rows.push_back({"idle wake-ups a second, console and link process",
                    checked(console, "idle console", true), std::nullopt, 0.5, "count"});
    rows.push_back({"idle wake-ups a second, vs bare client", console,
                    checked(bare, "idle bare client"), std::nullopt, "count"});
  }

  std::vector<double> console_start, static_start, shared_start;
  {
    Daemon daemon;
    for (int i = 0; i < s.startup_runs; ++i) {
      console_start.push_back(startupMillis({CLI_PATH, "-addr", daemon.address()}, "> "));
      static_start.push_back(startupMillis({BARE_CLIENT_PATH, daemon.address(), "1"}, "ready\n"));
      shared_start.push_back(
          startupMillis({BARE_CLIENT_SHARED_PATH, daemon.address(), "1"}, "ready\n"));
    }
  }
  rows.push_back({"start-up to first prompt, vs static bare client",
                  checked(median(console_start), "console start-up"),
                  checked(median(static_start), "bare start-up"), 1.0, "ms"});
  rows.push_back({"start-up to first prompt, vs shared-library bare client", median(console_start),
                  checked(median(shared_start), "shared start-up"), std::nullopt, "ms"});

  std::vector<double> console_peak, static_peak, shared_peak, growth;
  for (int i = 0; i < s.runs; ++i) {
    const Memory console = consoleMemory(s.commands);
    console_peak.push_back(console.peak_mib);
    growth.push_back(console.growth_kib);
    static_peak.push_back(barePeakMiB(BARE_CLIENT_PATH, s.commands));
    shared_peak.push_back(barePeakMiB(BARE_CLIENT_SHARED_PATH, s.commands));
  }
  rows.push_back({"peak RSS, vs static bare client", checked(median(console_peak), "console RSS"),
                  checked(median(static_peak), "bare RSS"), 1.0, "MiB"});
  rows.push_back({"peak RSS, vs shared-library bare client", median(console_peak),
                  checked(median(shared_peak), "shared RSS"), std::nullopt, "MiB"});
  rows.push_back(
      {"RSS growth, " + std::to_string(kWarmUp) + " to " + std::to_string(s.commands) + " commands",
       checked(median(growth), "growth", true), std::nullopt, 1024, "KiB"});

  std::vector<double> restart, mid_dial;
  for (int i = 0; i < std::max(1, s.runs / 2); ++i) {
    restart.push_back(reconnectAfterRestartMillis());
    mid_dial.push_back(connectMidDialMillis(milliseconds(1300 + 900 * i)));
  }
  rows.push_back({"greeting after restart, past the 2 s pause",
                  checked(median(restart), "restart", true), std::nullopt, 150, "ms"});
  rows.push_back({"greeting after listening, mid-dial", checked(median(mid_dial), "mid-dial", true),
                  std::nullopt, 1100, "ms"});
  if (const auto cost = discoveryCostMillis(s.runs)) {
    rows.push_back({"discovery, start to greeting over -addr", checked(*cost, "discovery", true),
                    std::nullopt, 50, "ms"});
  } else {
    std::printf("(discovery not measured: no private network namespace)\n");
  }
  if (const auto slow = slowLink(std::max(3, s.runs))) {
    // The floor: TCP's handshake and HTTP/2's settings exchange, a round trip each.
    constexpr double kTwoRoundTrips = 600;
    rows.push_back({"greeting over a 300 ms round trip, vs two round trips",
                    checked(slow->greeting_ms, "slow-link greeting"), kTwoRoundTrips,
                    (2.5 * 300 + 50) / kTwoRoundTrips, "ms"});
    rows.push_back({"connections for one dial, 1 s round trip",
                    checked(slow->connections, "slow-link connections"), std::nullopt, 1, "count"});
  } else {
    std::printf("(slow links not measured: no private network namespace)\n");
  }
  print(rows);
  return g_failed ? 1 : 0;
}

}  // namespace
}  // namespace cli::bench

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  cli::link::PrepareFramework();
  cli::bench::Settings settings;
  if (argc > 1 && std::strcmp(argv[1], "--quick") == 0) {
    settings = {.commands = 1200,
                .runs = 1,
                .startup_runs = 2,
                .cpu_small = 100,
                .cpu_large = 400,
                .cpu_runs = 1,
                .callgrind_small = 50,
                .callgrind_large = 200,
                .idle = std::chrono::milliseconds(3000)};
  }
  return cli::bench::run(settings);
}
