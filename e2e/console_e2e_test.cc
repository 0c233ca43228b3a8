// The console as an operator meets it: the built program, typed input, a simulated daemon
// over real loopback gRPC, and whole transcripts compared byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
#include "testkit/daemon.h"
#include "testkit/ports.h"
#include "testkit/transcript.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using testkit::ChildProcess;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

using testkit::Greeting;
using testkit::kHelp;
using testkit::kLost;
using testkit::kUnavailable;
using testkit::WithoutSlowFirstDials;

// The console, or null after the test has been failed with the reason.
std::unique_ptr<ChildProcess> startConsole(const std::string& address,
                                           const char* program = CLI_SHORT_WAITS_PATH) {
  // The default program has shortened waits; tests that measure the real ones pass CLI_PATH.
  auto child = ChildProcess::Start({program, "-addr", address});
  if (!child.ok()) {
    ADD_FAILURE() << child.error().text();
    return nullptr;
  }
  return std::move(child).value();
}

// A simulated daemon, or null after the test has been failed with the reason.
std::unique_ptr<sim::SimDaemon> startDaemon(const std::string& address, sim::Behaviour b = {}) {
  auto daemon = testkit::StartDaemon(address, std::move(b));
  if (!daemon.ok()) {
    ADD_FAILURE() << daemon.error().text();
    return nullptr;
  }
  return std::move(daemon).value();
}

// Every request id is the wall clock in nanoseconds, in 19 decimal digits, taken when
// the command was built: within the test's run, and never going back.
void expectRequestIdsFromTheClock(const sim::SimDaemon& daemon, std::int64_t test_began) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // The start time serves as the id before the first, so one comparison checks both the lower
  // bound and the order. Equal neighbours are accepted.
  std::int64_t previous = test_began;
  for (const std::string& line : daemon.Received()) {
    const std::string id = line.substr(0, line.find(' '));
    // These checks come before stoll, which throws on text without a number and ignores anything
    // after the digits. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(id.size(), 19u) << line;
    ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << line;
    const std::int64_t value = std::stoll(id);
    EXPECT_GE(value, previous) << line;
    EXPECT_LE(value, now) << line;
    previous = value;
  }
}

TEST(Console, SessionTranscript) {
  using namespace std::string_literals;
  // Taken before the console starts, so no request id can be earlier.
  const std::int64_t began = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  // Port 0 lets the system pick a free port; address() then gives the one to dial.
  auto daemon = startDaemon("127.0.0.1:0");
  ASSERT_TRUE(daemon);
  auto console = startConsole(daemon->address());
  ASSERT_TRUE(console);
  // The empty line prints the help, just as "help" does. Blanks around "get" are dropped, among
  // them the wide space U+3000 and the carriage return, yet "af" followed by a tab is an unknown
  // command. 4294967296 is 2^32, one more than 32 bits hold. The s suffix keeps the zero byte
  // before "junk", where a plain literal would be cut off.
  console->Type(
      "av\n"
      "af 1880\n"
      "get\n"
      "\n"
      "help\n"
      " \t get \u3000\r\n"
      "AF 1880\nHelp\naf\naf\t5\n"
      "af  1880\n"
      "af +5\naf -1\naf 0x10\naf 1e3\naf 4294967296\naf \xff\n"
      "\xff\xfe\x00junk\n"
      "af 0\n"
      "exit\n"
      "av\n"s);
  // The input pipe is still open here, so it is the "exit" line that ends the program, and the
  // "av" after it must leave no trace.
  ASSERT_EQ(console->Wait(milliseconds(10000)), 0);
  const std::string help(kHelp);
  EXPECT_EQ(WithoutSlowFirstDials(console->out()),
            Greeting(daemon->address()) +
                "> ok hw=sim-hw-1 sw=sim-sw-1\n"
                "> ok\n"
                "> frequency=1880 MHz\n"
                "> " +
                help + "> " + help +
                "> frequency=1880 MHz\n"
                "> unknown command\n> unknown command\n"
                "> unknown command\n> unknown command\n"
                "> ok\n"
                "> invalid frequency\n> invalid frequency\n> invalid frequency\n"
                "> invalid frequency\n> invalid frequency\n> invalid frequency\n"
                "> unknown command\n"
                "> ok\n"
                "> ");
  EXPECT_EQ(console->err(), "");
  // Lines refused as unknown or invalid are settled in the console and send nothing. "af  1880"
  // with two spaces arrives as the same command as with one, and 0 is a valid frequency.
  EXPECT_EQ(testkit::CommandsReceived(*daemon),
            (Lines{"av", "set_frequency 1880", "get_frequency", "get_frequency",
                   "set_frequency 1880", "set_frequency 0"}));
  expectRequestIdsFromTheClock(*daemon, began);
}

TEST(Console, EachReplyKind) {
  struct Case {
    const char* name;
    sim::Behaviour behaviour;
    std::string_view want;
  };
  // The reply texts are printed without quoting or escaping: empty ones leave "hw= sw=", and
  // escape sequences come through byte for byte because the output here is a pipe, not a terminal.
  const Case cases[] = {
      {"av", {.hw = "R-1 rev.2", .sw = "2.4"}, "ok hw=R-1 rev.2 sw=2.4\n"},
      {"av with empty texts", {.hw = "", .sw = ""}, "ok hw= sw=\n"},
      {"error payload", {.error_reply = "порт /dev/ttyS3 занят"}, "error: порт /dev/ttyS3 занят\n"},
      {"no payload", {.empty_replies = true}, "unknown response\n"},
      {"terminal controls pass a pipe unchanged",
       {.hw = "\x1b]0;x\a\x1b[2J", .sw = "\x1b[c\x1b[6n"},
       "ok hw=\x1b]0;x\a\x1b[2J sw=\x1b[c\x1b[6n\n"},
  };
  // Each case gets its own daemon and console, so no reply or link state carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto daemon = startDaemon("127.0.0.1:0", c.behaviour);
    ASSERT_TRUE(daemon);
    auto console = startConsole(daemon->address());
    ASSERT_TRUE(console);
    console->Type("av\nav\n");  // an error reply is an answer: the link stays up
    console->CloseInput();
    ASSERT_EQ(console->Wait(milliseconds(10000)), 0);
    // The last "> " is the prompt shown before the console finds its input closed.
    EXPECT_EQ(WithoutSlowFirstDials(console->out()), Greeting(daemon->address()) + "> " +
                                                         std::string(c.want) + "> " +
                                                         std::string(c.want) + "> ");
  }
}

TEST(Console, LineOfMoreThan65535BytesEndsTheProgramAsEndOfInputDoes) {
  auto daemon = startDaemon("127.0.0.1:0");
  ASSERT_TRUE(daemon);
  auto console = startConsole(daemon->address());
  ASSERT_TRUE(console);
  // The first line is exactly at the limit and is still read as a command, if an unknown one. The
  // second is one byte over and ends the input, so the "av" behind it is not run.
  console->Type(std::string(65535, 'x') + "\n" + std::string(65536, 'y') + "\nav\n");
  ASSERT_EQ(console->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(WithoutSlowFirstDials(console->out()),
            Greeting(daemon->address()) + "> unknown command\n> ");
  // Nothing may have been sent, neither for the long lines nor for the "av".
  EXPECT_TRUE(daemon->Received().empty());
}

TEST(Console, WaitsForADaemonThatIsNotThereYet) {
  // Reserves an address where nothing listens yet, so the console can be started on it before the
  // daemon.
  auto port = testkit::ReservedPort::Take();
  ASSERT_TRUE(port.ok()) << port.error().text();
  const std::string address = port->address();
  auto console = startConsole(address);
  ASSERT_TRUE(console);
  // A second failure line shows that the console tries again after the first.
  ASSERT_TRUE(console->WaitForOutput(kUnavailable, milliseconds(10000), 2));
  auto daemon = startDaemon(address);
  ASSERT_TRUE(daemon);
  ASSERT_TRUE(console->WaitForOutput("> ", milliseconds(10000)));
  console->Type("get\n");
  console->CloseInput();
  ASSERT_EQ(console->Wait(milliseconds(10000)), 0);
  const std::string& out = console->out();
  // More attempts may fail while the daemon is starting, so their number is counted, not fixed.
  // The comparison below still demands that all of them come before the single greeting.
  const int attempts = testkit::CountOf(out, kUnavailable);
  std::string waiting;
  for (int i = 0; i < attempts; ++i) waiting += kUnavailable;
  EXPECT_EQ(out, waiting + Greeting(address) + "> frequency=0 MHz\n> ");
}

// Lower bounds are taken from events that bracket the wait from outside (the test's own
// clock before the console could have begun it, the daemon's record of the stream that
// ended it), so a slow machine can only lengthen what is measured, never shorten it.
TEST(ConsoleRealWaits, DialsForFiveSecondsThenPausesTwo) {
  auto port = testkit::ReservedPort::Take();
  ASSERT_TRUE(port.ok()) << port.error().text();
  const std::string address = port->address();
  // Read before the program is launched, so the time to the failure line includes the whole dial
  // limit plus the start-up.
  const auto start = Clock::now();
  auto console = startConsole(address, CLI_PATH);
  ASSERT_TRUE(console);
  ASSERT_TRUE(console->WaitForOutput(kUnavailable, milliseconds(15000)));
  const auto first_failure = Clock::now();
  // The daemon comes up once the first failure has been seen, in time for the attempt that follows
  // the pause.
  auto daemon = startDaemon(address);
  ASSERT_TRUE(daemon);
  ASSERT_TRUE(console->WaitForOutput("> ", milliseconds(15000)));
  console->CloseInput();
  ASSERT_EQ(console->Wait(milliseconds(10000)), 0);
  // Exactly one failure line: the second attempt must succeed.
  EXPECT_EQ(console->out(), std::string(kUnavailable) + Greeting(address) + "> ");
  EXPECT_GE(first_failure - start, milliseconds(5000));
  const std::vector<sim::StreamSpan> streams = daemon->AwaitStreams(1, milliseconds(10000));
  ASSERT_EQ(streams.size(), 1u);
  // Seven seconds in all: the 5-second dial that failed and the 2-second pause after it. The end
  // point is when the daemon saw the stream open, not when the test noticed the prompt.
  EXPECT_GE(streams[0].opened - start, milliseconds(5000 + 2000));
  // Greeted on the attempt after the pause, not one dial limit and pause later.
  EXPECT_LT(streams[0].opened - first_failure, milliseconds(2000 + 5000));
}

TEST(ConsoleRealWaits, PausesTwoSecondsAfterALostLink) {
  // The daemon answers one command and then ends the stream, so the first "get" succeeds and the
  // second meets the loss.
  auto daemon = startDaemon("127.0.0.1:0", {.end_stream_after = 1});
  ASSERT_TRUE(daemon);
  auto console = startConsole(daemon->address(), CLI_PATH);
  ASSERT_TRUE(console);
  console->Type("get\nget\n");
  ASSERT_TRUE(console->WaitForOutput(kLost, milliseconds(10000)));
  // The second greeting means the link was rebuilt, so the daemon has two streams to report.
  ASSERT_TRUE(console->WaitForOutput("Подключено к ", milliseconds(10000), 2));
  const std::vector<sim::StreamSpan> streams = daemon->AwaitStreams(2, milliseconds(10000));
  ASSERT_EQ(streams.size(), 2u);
  // Both times come from the daemon. The console cannot start its pause before the first stream
  // has closed, so the gap holds the full two seconds however slow the machine is.
  EXPECT_GE(streams[1].opened - streams[0].closed, milliseconds(2000));
}

}  // namespace
}  // namespace cli
