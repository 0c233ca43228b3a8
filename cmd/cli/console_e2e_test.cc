// The console as an operator meets it: the built program, typed input, a simulated daemon
// over real loopback gRPC, and whole transcripts compared byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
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

// The default program is the build with short waits; the ConsoleRealWaits tests pass CLI_PATH
// instead.
std::unique_ptr<ChildProcess> startConsole(const std::string& address,
                                           const char* program = CLI_SHORT_WAITS_PATH) {
  auto child = ChildProcess::Start({program, "-addr", address});
  EXPECT_TRUE(child.ok());
  return std::move(child).value();
}

// With port 0 the system picks a free port, so callers must take the real one from
// daemon->address().
std::unique_ptr<sim::SimDaemon> startDaemon(const std::string& address, sim::Behaviour b = {}) {
  auto daemon = sim::SimDaemon::Start(address, std::move(b));
  EXPECT_TRUE(daemon.ok()) << daemon.error().text();
  return daemon.ok() ? std::move(daemon).value() : nullptr;
}

// Every request id is the wall clock in nanoseconds, in 19 decimal digits, taken when
// the command was built: within the test's run, and never going back.
void expectRequestIdsFromTheClock(const sim::SimDaemon& daemon, std::int64_t test_began) {
  // Read after the session has ended, so it bounds every id from above.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // Starting from test_began makes the first id meet the lower bound too. After that each id is
  // compared with the one before it, and equal values pass.
  std::int64_t previous = test_began;
  for (const std::string& line : daemon.Received()) {
    const std::string id = line.substr(0, line.find(' '));
    ASSERT_EQ(id.size(), 19u) << line;
    ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << line;
    const std::int64_t value = std::stoll(id);
    EXPECT_GE(value, previous) << line;
    EXPECT_LE(value, now) << line;
    previous = value;
  }
}

// The payload part of each message the daemon received, without its request id.
Lines commandsReceived(const sim::SimDaemon& daemon) {
  Lines commands;
  // An id of 19 digits and one space make 20 characters to skip. A shorter line would make substr
  // throw.
  for (const std::string& line : daemon.Received()) commands.push_back(line.substr(20));
  return commands;
}

TEST(Console, SessionTranscript) {
  using namespace std::string_literals;
  // Taken before the console starts, so no id can be earlier.
  const std::int64_t began = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  auto daemon = startDaemon("127.0.0.1:0");
  auto console = startConsole(daemon->address());
  // The whole session is typed in one go. The s suffix is needed because of the zero byte in the
  // junk line: a plain literal would end there. The padded "get" shows that a tab, an ideographic
  // space and a carriage return are trimmed, and the "av" after "exit" must never run.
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
  ASSERT_EQ(console->Wait(milliseconds(10000)), 0);
  const std::string help(kHelp);
  // Piped input is not echoed, so each answer follows its prompt directly. The blank line and
  // "help" both print the list. The last prompt is the one that "exit" answered, which prints
  // nothing.
  EXPECT_EQ(console->out(), Greeting(daemon->address()) +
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
  // Help, unknown words and bad frequencies are answered locally, so only six messages reach the
  // daemon. "af  1880" arrives as the same 1880 as the first one.
  EXPECT_EQ(commandsReceived(*daemon),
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
  // Output is a pipe here, so texts from the daemon pass through unescaped, control bytes
  // included.
  const Case cases[] = {
      {"av", {.hw = "R-1 rev.2", .sw = "2.4"}, "ok hw=R-1 rev.2 sw=2.4\n"},
      {"av with empty texts", {.hw = "", .sw = ""}, "ok hw= sw=\n"},
      {"error payload", {.error_reply = "порт /dev/ttyS3 занят"}, "error: порт /dev/ttyS3 занят\n"},
      {"no payload", {.empty_replies = true}, "unknown response\n"},
      {"terminal controls pass a pipe unchanged",
       {.hw = "\x1b]0;x\a\x1b[2J", .sw = "\x1b[c\x1b[6n"},
       "ok hw=\x1b]0;x\a\x1b[2J sw=\x1b[c\x1b[6n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto daemon = startDaemon("127.0.0.1:0", c.behaviour);
    auto console = startConsole(daemon->address());
    console->Type("av\nav\n");  // an error reply is an answer: the link stays up
    // The input ends without "exit", so the third prompt gets no answer and the status is still 0.
    console->CloseInput();
    ASSERT_EQ(console->Wait(milliseconds(10000)), 0);
    EXPECT_EQ(console->out(), Greeting(daemon->address()) + "> " + std::string(c.want) + "> " +
                                  std::string(c.want) + "> ");
  }
}

TEST(Console, LineOfMoreThan65535BytesEndsTheProgramAsEndOfInputDoes) {
  auto daemon = startDaemon("127.0.0.1:0");
  auto console = startConsole(daemon->address());
  // The first line has the greatest accepted length and is read as an unknown command. The second
  // is one byte longer, so reading fails, Next returns std::nullopt and the console quits; the
  // "av" behind it is never read.
  console->Type(std::string(65535, 'x') + "\n" + std::string(65536, 'y') + "\nav\n");
  ASSERT_EQ(console->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(console->out(), Greeting(daemon->address()) + "> unknown command\n> ");
  EXPECT_TRUE(daemon->Received().empty());
}

TEST(Console, WaitsForADaemonThatIsNotThereYet) {
  // The port is chosen before anything listens on it, so the first dials fail and the daemon can
  // start there later.
  const std::string address = "127.0.0.1:" + std::to_string(testkit::FreeLoopbackPort());
  auto console = startConsole(address);
  // A second notice shows that the console keeps retrying after the first failure.
  ASSERT_TRUE(console->WaitForOutput(kUnavailable, milliseconds(5000), 2));
  auto daemon = startDaemon(address);
  ASSERT_TRUE(console->WaitForOutput("> ", milliseconds(5000)));
  console->Type("get\n");
  console->CloseInput();
  ASSERT_EQ(console->Wait(milliseconds(10000)), 0);
  const std::string& out = console->out();
  // How many dials fail depends on timing, so the notices are counted and the expected text is
  // built from that count. A daemon that was never given a frequency reports 0.
  const int attempts = testkit::CountOf(out, kUnavailable);
  std::string waiting;
  for (int i = 0; i < attempts; ++i) waiting += kUnavailable;
  EXPECT_EQ(out, waiting + Greeting(address) + "> frequency=0 MHz\n> ");
}

// How long the console waited between saying the link was lost and greeting again.
Clock::duration pauseAfterLostLink(ChildProcess& console, milliseconds patience) {
  // The clock starts when the test sees the notice, slightly after it was written, so the measured
  // pause can come out a little short.
  EXPECT_TRUE(console.WaitForOutput(kLost, patience));
  const auto lost = Clock::now();
  // The first greeting belongs to the original connection; the second marks the reconnect.
  EXPECT_TRUE(console.WaitForOutput("Подключено к ", patience, 2));
  return Clock::now() - lost;
}

TEST(ConsoleRealWaits, DialsForFiveSecondsThenPausesTwo) {
  const std::string address = "127.0.0.1:" + std::to_string(testkit::FreeLoopbackPort());
  const auto start = Clock::now();
  auto console = startConsole(address, CLI_PATH);
  // The patience must exceed the five-second dial, since the notice is printed only after the dial
  // has failed.
  ASSERT_TRUE(console->WaitForOutput(kUnavailable, milliseconds(8000)));
  const auto first_failure = Clock::now();
  // Starting the daemon only now means the first dial has surely failed and the next one, after
  // the pause, can succeed.
  auto daemon = startDaemon(address);
  ASSERT_TRUE(console->WaitForOutput("> ", milliseconds(8000)));
  const auto connected = Clock::now();
  console->CloseInput();
  ASSERT_EQ(console->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(console->out(), std::string(kUnavailable) + Greeting(address) + "> ");
  // Each lower bound allows 100 ms of slack for measuring from outside the process. The upper
  // bound of four seconds leaves room for one two-second pause but not for two.
  EXPECT_GE(first_failure - start, milliseconds(4900));
  EXPECT_GE(connected - first_failure, milliseconds(1900));
  EXPECT_LT(connected - first_failure, milliseconds(4000));
}

TEST(ConsoleRealWaits, PausesTwoSecondsAfterALostLink) {
  auto daemon = startDaemon("127.0.0.1:0", {.end_stream_after = 1});
  auto console = startConsole(daemon->address(), CLI_PATH);
  // The console notices a lost link only when a Send fails, so the second "get" is there to run
  // into the ended stream. After reconnecting, the console prints its greeting before it reads any
  // more input.
  console->Type("get\nget\n");
  EXPECT_GE(pauseAfterLostLink(*console, milliseconds(8000)), milliseconds(1900));
}

}  // namespace
}  // namespace cli
