// The console's link process as the shipped program starts it: holding nothing of the
// console's (descriptors, handlers, memory), keeping what the console was started to
// ignore, ending with the console however it ends, and noticed at once when it stops or
// dies, so that the console never waits on it in vain.
#include <gmock/gmock.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/link/pb/receiver.pb.h"
#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
#include "testkit/daemon.h"
#include "testkit/http2_peer.h"
#include "testkit/tcp_peer.h"
#include "testkit/terminal_process.h"
#include "testkit/transcript.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using testkit::ChildProcess;
using testkit::TerminalProcess;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr milliseconds kPatience(10000);
constexpr std::string_view kCtrlC = "\x03";

// The console's one child, once it has one: its link process.
std::optional<pid_t> linkProcessOf(pid_t console) {
  const auto deadline = Clock::now() + kPatience;
  do {
    std::ifstream children("/proc/" + std::to_string(console) + "/task/" + std::to_string(console) +
                           "/children");
    pid_t child = 0;
    if (children >> child) return child;
    std::this_thread::sleep_for(milliseconds(10));
  } while (Clock::now() < deadline);
  return std::nullopt;
}

// Whether `pid` is gone, reaped and all, within the test's patience.
bool goneSoon(pid_t pid) {
  const auto deadline = Clock::now() + kPatience;
  while (fs::exists("/proc/" + std::to_string(pid))) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// A field of /proc/PID/status, as text.
std::string statusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) return line.substr(name.size() + 1);
  }
  return "";
}

std::uint64_t signalMask(pid_t pid, const std::string& name) {
  return std::stoull(statusField(pid, name), nullptr, 16);
}
constexpr std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

// What each of a process's descriptors is, by number.
std::map<int, std::string> descriptorsOf(pid_t pid) {
  std::map<int, std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    found[std::stoi(entry.path().filename())] = fs::read_symlink(entry.path(), error).string();
  }
  return found;
}

// The console, greeted by a simulated daemon, in a pseudo-terminal; `shell` runs before it
// in the same process ("exec 7<file", "trap '' HUP", "ulimit -n 20").
struct AtATerminal {
  explicit AtATerminal(const std::string& shell, const std::string& program = CLI_PATH,
                       sim::Behaviour behaviour = {}) {
    auto started = sim::SimDaemon::Start("127.0.0.1:0", std::move(behaviour));
    EXPECT_TRUE(started.ok());
    daemon = std::move(started).value();
    auto cli = TerminalProcess::Start(
        {"/bin/sh", "-c", shell + "; exec \"$0\" \"$@\"", program, "-addr", daemon->address()}, {});
    EXPECT_TRUE(cli.ok());
    console = std::move(cli).value();
    EXPECT_TRUE(console->WaitForOutput("> ", kPatience)) << console->out();
  }

  std::unique_ptr<sim::SimDaemon> daemon;
  std::unique_ptr<TerminalProcess> console;
};

TEST(LinkProcess, HoldsNoDescriptorButItsOwn) {
  AtATerminal at("exec 7</etc/hostname");
  const std::optional<pid_t> link = linkProcessOf(at.console->pid());
  ASSERT_TRUE(link);
  const std::map<int, std::string> console = descriptorsOf(at.console->pid());
  ASSERT_EQ(console.count(7), 1u) << "the console was handed descriptor 7";
  std::set<std::string> consoles_sockets;
  for (const auto& [fd, what] : console) {
    if (what.starts_with("socket:")) consoles_sockets.insert(what);
  }
  int sockets = 0;
  for (const auto& [fd, what] : descriptorsOf(*link)) {
    SCOPED_TRACE("descriptor " + std::to_string(fd) + ": " + what);
    if (fd <= 2) {
      EXPECT_EQ(what, "/dev/null");
    } else if (what.starts_with("socket:")) {
      ++sockets;
      EXPECT_EQ(consoles_sockets.count(what), 0u) << "one of the console's";
    } else {
      EXPECT_TRUE(what.starts_with("anon_inode:")) << "only gRPC's own";
    }
  }
  EXPECT_EQ(sockets, 2) << "its end of the socket pair, and the daemon's connection";
  at.console->Type("exit\n");
  EXPECT_EQ(at.console->Wait(kPatience), 0);
  EXPECT_TRUE(goneSoon(*link));
}

TEST(LinkProcess, KeepsIgnoredWhatTheConsoleWasStartedToIgnore) {
  AtATerminal at("trap '' HUP");
  const std::optional<pid_t> link = linkProcessOf(at.console->pid());
  ASSERT_TRUE(link);
  EXPECT_TRUE(signalMask(*link, "SigIgn") & bit(SIGHUP));
  // None of the console's handlers (the terminal's restoration, the link processes' watch)
  // runs in the link process.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, SIGCHLD}) {
    EXPECT_FALSE(signalMask(*link, "SigCgt") & bit(signal)) << ::strsignal(signal);
  }
  // A hang-up to the console's process group, and to the link process itself.
  ::kill(-at.console->pid(), SIGHUP);
  ::kill(*link, SIGHUP);
  at.console->Type("get\n");
  EXPECT_TRUE(at.console->WaitForOutput("frequency=0 MHz", kPatience)) << at.console->out();
  EXPECT_EQ(linkProcessOf(at.console->pid()), link) << "the same link went on";
  EXPECT_THAT(at.console->out(), ::testing::Not(::testing::HasSubstr("error:")));
}

TEST(LinkProcess, EndsWithTheConsoleKilledAtATerminalOrOnPipes) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "at a terminal" : "on pipes");
    auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
    ASSERT_TRUE(daemon.ok());
    const std::vector<std::string> argv = {CLI_PATH, "-addr", (*daemon)->address()};
    std::unique_ptr<TerminalProcess> at_terminal;
    std::unique_ptr<ChildProcess> on_pipes;
    pid_t console = 0;
    if (terminal) {
      at_terminal = std::move(TerminalProcess::Start(argv, {})).value();
      ASSERT_TRUE(at_terminal->WaitForOutput("> ", kPatience));
      console = at_terminal->pid();
    } else {
      on_pipes = std::move(ChildProcess::Start(argv)).value();
      ASSERT_TRUE(on_pipes->WaitForOutput("> ", kPatience));
      console = on_pipes->pid();
    }
    const std::optional<pid_t> link = linkProcessOf(console);
    ASSERT_TRUE(link);
    ::kill(console, SIGKILL);
    EXPECT_TRUE(goneSoon(*link)) << "the link process outlived its console";
  }
}

// What a console that lost its link process prints for the next "get": the error, then a
// new link.
std::string lostAndRelinked(const std::string& why, const std::string& address) {
  return "> error: rpc error: code = Internal desc = the link process " + why + "\n" +
         std::string(testkit::kLost) + testkit::Greeting(address) + "> ";
}

TEST(LinkProcess, OneThatStopsOrDiesWhileIdleIsGoneAtOnce) {
  struct Case {
    int signal;
    std::string why;
  };
  for (const Case& c : {Case{SIGSTOP, "was stopped by signal 19 (Stopped (signal))"},
                        Case{SIGKILL, "ended by signal 9 (Killed)"}}) {
    SCOPED_TRACE(c.why);
    auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
    ASSERT_TRUE(daemon.ok());
    auto cli = ChildProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", (*daemon)->address()});
    ASSERT_TRUE(cli.ok());
    ASSERT_TRUE((*cli)->WaitForOutput("> ", kPatience));
    const std::optional<pid_t> link = linkProcessOf((*cli)->pid());
    ASSERT_TRUE(link);
    ::kill(*link, c.signal);
    // Reaped while the console waits for a command: no zombie stays behind.
    EXPECT_TRUE(goneSoon(*link));
    (*cli)->Type("get\n");
    const std::string expected = lostAndRelinked(c.why, (*daemon)->address());
    EXPECT_TRUE((*cli)->WaitForOutput(expected, kPatience)) << (*cli)->out();
    (*cli)->Type("get\n");
    EXPECT_TRUE((*cli)->WaitForOutput("> frequency=0 MHz\n", kPatience)) << (*cli)->out();
    (*cli)->CloseInput();
    EXPECT_EQ((*cli)->Wait(kPatience), 0);
    EXPECT_EQ((*cli)->err(), "");
  }
}

TEST(LinkProcess, OneStoppedWhileACommandWaitsFailsTheCommandAtOnce) {
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {.silent_after = 1});
  ASSERT_TRUE(daemon.ok());
  auto cli = ChildProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", (*daemon)->address()});
  ASSERT_TRUE(cli.ok());
  ASSERT_TRUE((*cli)->WaitForOutput("> ", kPatience));
  (*cli)->Type("get\nget\n");  // the second is never answered
  ASSERT_TRUE((*cli)->WaitForOutput("> ", kPatience, 3));
  const std::optional<pid_t> link = linkProcessOf((*cli)->pid());
  ASSERT_TRUE(link);
  ::kill(*link, SIGSTOP);
  EXPECT_TRUE((*cli)->WaitForOutput(
      "error: rpc error: code = Internal desc = the link process was stopped by signal 19",
      kPatience))
      << (*cli)->out();
  (*cli)->Type("exit\n");
  EXPECT_EQ((*cli)->Wait(kPatience), 0);
}

TEST(LinkProcess, OneKilledMidDialIsReplacedAtOnce) {
  // The first connection is held unanswered; every later one is a daemon's.
  std::atomic<int> connections{0};
  receiver::v1::ServerMessage reply;
  reply.mutable_get_frequency()->set_frequency(5);
  const std::string bytes = reply.SerializeAsString();
  auto peer = testkit::TcpPeer::Start([&](int fd, const std::atomic<bool>& stopping) {
    namespace h2 = testkit::h2;
    h2::Connection connection(fd, stopping);
    if (++connections == 1) return connection.Drain();
    if (connection.Greet()) h2::AnswerEveryRequest(connection, bytes);
  });
  ASSERT_TRUE(peer.ok());
  // The product's own five-second dial: a replacement that waited for the next attempt
  // would come after an "unavailable" line.
  auto cli = ChildProcess::Start({CLI_PATH, "-addr", (*peer)->address()});
  ASSERT_TRUE(cli.ok());
  while (connections == 0) std::this_thread::sleep_for(milliseconds(5));
  const std::optional<pid_t> link = linkProcessOf((*cli)->pid());
  ASSERT_TRUE(link);
  ::kill(*link, SIGKILL);
  ASSERT_TRUE((*cli)->WaitForOutput("> ", kPatience)) << (*cli)->out();
  EXPECT_EQ((*cli)->out(), testkit::Greeting((*peer)->address()) + "> ");
  (*cli)->CloseInput();
  EXPECT_EQ((*cli)->Wait(kPatience), 0);
}

// A console holding tens of MiB (a long history at a terminal) starts link processes that
// hold only their own: the largest replies still pass.
TEST(LinkProcess, ItsMemoryLimitCountsItsOwnUseAlone) {
  // A frequency, and an unknown field that takes the message to just under 4 MiB.
  receiver::v1::ServerMessage largest;
  largest.mutable_get_frequency()->set_frequency(9);
  largest.GetReflection()->MutableUnknownFields(&largest)->AddLengthDelimited(
      15, std::string((std::size_t{4} << 20) - 64, 'x'));
  const std::string bytes = largest.SerializeAsString();
  auto peer = testkit::TcpPeer::Start([&](int fd, const std::atomic<bool>& stopping) {
    testkit::h2::Connection connection(fd, stopping);
    if (connection.Greet()) testkit::h2::AnswerEveryRequest(connection, bytes);
  });
  ASSERT_TRUE(peer.ok());
  auto cli = TerminalProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", (*peer)->address()}, {});
  ASSERT_TRUE(cli.ok());
  ASSERT_TRUE((*cli)->WaitUntilEditing(kPatience));
  // 40 MiB of history: lines of 64000 bytes (each a line of its own: a repeat is not
  // kept), each answered "unknown command".
  constexpr int kLines = 655;
  for (int i = 0; i < kLines; ++i) (*cli)->Type(std::to_string(i) + std::string(64000, 'h') + "\r");
  ASSERT_TRUE((*cli)->WaitForOutput("unknown command", milliseconds(600000), kLines));
  ASSERT_GT(std::stol(statusField((*cli)->pid(), "VmRSS")), 40 * 1024) << "KiB held";
  for (int i = 1; i <= 5; ++i) {
    (*cli)->Type("get\r");
    ASSERT_TRUE((*cli)->WaitForOutput("frequency=9 MHz", kPatience, i)) << (*cli)->out();
  }
  EXPECT_THAT((*cli)->out(), ::testing::Not(::testing::HasSubstr("error:")));
}

// `text` without any of `pieces`.
std::string without(std::string text, const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
      text.erase(at, piece.size());
    }
  }
  return text;
}

// Limits of the console's own host. Whatever the system refuses the link process, nothing
// of the framework reaches the terminal: a link that cannot be made is a daemon that cannot
// be reached, and the console keeps to its own lines.
TEST(LinkProcess, LocalLimitsNeverPutTheFrameworkOnTheTerminal) {
  struct Row {
    std::string limit;
    bool links;  // whether a link can still be made under it
  };
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' own runtime needs descriptors, memory and address space beyond these.
  const std::vector<Row> rows = {{"ulimit -s 64", true}};
#else
  const std::vector<Row> rows = {{"ulimit -n 8", false},
                                 {"ulimit -v 40000", true},
                                 {"ulimit -d 20000", true},
                                 {"ulimit -s 64", true}};
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.limit);
    auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
    ASSERT_TRUE(daemon.ok());
    auto cli = TerminalProcess::Start({"/bin/sh", "-c", row.limit + "; exec \"$0\" \"$@\"",
                                       CLI_SHORT_WAITS_PATH, "-addr", (*daemon)->address()},
                                      {});
    ASSERT_TRUE(cli.ok());
    if (row.links) {
      ASSERT_TRUE((*cli)->WaitForOutput("> ", kPatience)) << (*cli)->out();
      (*cli)->Type("get\r");
      EXPECT_TRUE((*cli)->WaitForOutput("frequency=0 MHz", kPatience)) << (*cli)->out();
      (*cli)->Type("exit\r");
      EXPECT_EQ((*cli)->Wait(kPatience), 0);
    } else {
      EXPECT_TRUE((*cli)->WaitForOutput("Демон недоступен", kPatience, 2)) << (*cli)->out();
      (*cli)->Type(kCtrlC);
      EXPECT_EQ((*cli)->Wait(kPatience), 128 + SIGINT);
    }
    // Each line as the terminal shows it: the editor's own sequences (a carriage return,
    // clearing to the end, bracketed paste on and off) and the terminal's echo of Ctrl-C set
    // aside.
    std::istringstream lines(
        without((*cli)->out(), {"\r", "\x1b[J", "\x1b[?2004h", "\x1b[?2004l", "^C"}));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_THAT(line, ::testing::AnyOf(
                            ::testing::StartsWith("Демон недоступен"),
                            ::testing::StartsWith("Подключено к"),
                            ::testing::StartsWith("Доступные команды"), ::testing::StartsWith("  "),
                            ::testing::MatchesRegex("(> )*(get|exit|frequency=0 MHz)?")));
    }
  }
}

}  // namespace
}  // namespace cli
