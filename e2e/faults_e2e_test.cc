// The console against the faults an operator meets: daemons that die, hang or are not
// daemons at all, and standard streams that go away. It must neither crash nor spin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
#include "testkit/daemon.h"
#include "testkit/ports.h"
#include "testkit/tcp_peer.h"
#include "testkit/transcript.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using testkit::ChildProcess;
using testkit::Stream;
using Clock = std::chrono::steady_clock;

using testkit::kLost;
using testkit::kUnavailable;
constexpr int kKilledByInterrupt = 128 + SIGINT;
constexpr milliseconds kShortPause(200);  // after a lost link, in the short-waits build

// A child process, or null after the test has been failed with the reason.
std::unique_ptr<ChildProcess> start(std::vector<std::string> argv, Stream input = Stream::kPipe,
                                    Stream output = Stream::kPipe) {
  auto child = ChildProcess::Start(argv, input, output);
  if (!child.ok()) {
    ADD_FAILURE() << child.error().text();
    return nullptr;
  }
  return std::move(child).value();
}

// A simulated daemon, or null after the test has been failed with the reason.
std::unique_ptr<sim::SimDaemon> daemon(const std::string& address, sim::Behaviour b = {}) {
  auto started = testkit::StartDaemon(address, std::move(b));
  if (!started.ok()) {
    ADD_FAILURE() << started.error().text();
    return nullptr;
  }
  return std::move(started).value();
}

// Whatever way the link is lost, the console prints one error line and the lost-link
// line, pauses, and greets again once the daemon is back; nothing else.
TEST(Faults, ALostLinkIsReportedThenRebuilt) {
  struct Case {
    const char* name;
    bool own_process;          // the daemon first met runs as receiver-sim, to be killed
    int end_stream_after = 0;  // otherwise it runs here, with this behaviour
    std::string error;         // how the error line begins
    // Loses the link of `cli`, connected to the daemon at `address`, and has a daemon
    // listen there again.
    std::function<void(ChildProcess& cli, const std::string& address)> lose;
  };
  std::unique_ptr<sim::SimDaemon> in_process;
  std::unique_ptr<ChildProcess> own_process;
  const Case cases[] = {
      {"the daemon is killed mid-exchange", true, 0, "error: rpc error: code = Unavailable desc = ",
       [&](ChildProcess& cli, const std::string& address) {
         cli.Type("av\n");
         ASSERT_TRUE(own_process->WaitForOutput(" av\n", milliseconds(10000)));
         own_process->Kill();
         in_process = daemon(address);
         ASSERT_TRUE(in_process);
       }},
      {"the daemon stops between commands", false, 0,
       "error: rpc error: code = Unavailable desc = ",
       [&](ChildProcess& cli, const std::string& address) {
         in_process->Stop();
         cli.Type("av\n");
         in_process = daemon(address);
         ASSERT_TRUE(in_process);
       }},
      {"the daemon ends the stream", false, 1,
       "error: rpc error: code = OK desc = stream ended by the daemon\n",
       [&](ChildProcess& cli, const std::string& /*address*/) { cli.Type("get\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = testkit::ReservedPort::Take();
    ASSERT_TRUE(port.ok()) << port.error().text();
    const std::string address = port->address();
    if (c.own_process) {
      own_process = start({RECEIVER_SIM_PATH, "--listen=" + address, "--silent-after=1"});
      ASSERT_TRUE(own_process);
      ASSERT_TRUE(own_process->WaitForOutput("listening on", milliseconds(10000)));
    } else {
      in_process = daemon(address, {.end_stream_after = c.end_stream_after});
      ASSERT_TRUE(in_process);
    }
    auto cli = start({CLI_SHORT_WAITS_PATH, "-addr", address});
    ASSERT_TRUE(cli);
    cli->Type("get\n");
    ASSERT_TRUE(cli->WaitForOutput("frequency=0 MHz\n> ", milliseconds(10000)));
    // The link cannot be lost before this moment, so the pause that follows the loss ends
    // no earlier than kShortPause after it: the daemon's record of the next stream says when.
    const auto before_loss = Clock::now();
    ASSERT_NO_FATAL_FAILURE(c.lose(*cli, address));
    ASSERT_TRUE(cli->WaitForOutput(kLost, milliseconds(10000)));
    ASSERT_TRUE(cli->WaitForOutput("Подключено к ", milliseconds(10000), 2));
    // The stream the console greeted on: the first of a restarted daemon, else the second.
    const std::size_t greeted_on = c.end_stream_after > 0 ? 2 : 1;
    const std::vector<sim::StreamSpan> streams =
        in_process->AwaitStreams(greeted_on, milliseconds(10000));
    ASSERT_EQ(streams.size(), greeted_on);
    EXPECT_GE(streams.back().opened - before_loss, kShortPause);
    cli->Type("get\n");
    cli->CloseInput();
    EXPECT_EQ(cli->Wait(milliseconds(10000)), 0);

    const std::string out = testkit::WithoutSlowFirstDials(cli->out());
    const std::string before = testkit::Greeting(address) + "> frequency=0 MHz\n> " + c.error;
    ASSERT_TRUE(out.starts_with(before)) << out;
    const std::size_t after_error = out.find('\n', before.size() - 1) + 1;
    ASSERT_EQ(out.find(kLost, after_error), after_error) << "one error line, then the lost line";
    std::string rest = out.substr(after_error + kLost.size());
    while (rest.starts_with(kUnavailable)) rest.erase(0, kUnavailable.size());
    EXPECT_EQ(rest, testkit::Greeting(address) + "> frequency=0 MHz\n> ");
    EXPECT_EQ(cli->err(), "");
    own_process.reset();
    in_process.reset();
  }
}

TEST(Faults, PeersThatAreNotDaemonsFailEachAttemptAfterItsLimit) {
  struct Case {
    const char* name;
    std::string answer;
  };
  const Case cases[] = {
      {"accepts and never speaks", ""},
      {"answers in HTTP/1.1", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"},
      {"answers with noise", std::string(100, '\xff')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = testkit::TcpPeer::Start(c.answer);
    ASSERT_TRUE(peer.ok());
    const auto start_time = Clock::now();
    auto cli = start({CLI_SHORT_WAITS_PATH, "-addr", (*peer)->address()});
    ASSERT_TRUE(cli);
    ASSERT_TRUE(cli->WaitForOutput(kUnavailable, milliseconds(5000), 2));
    const auto two_attempts = Clock::now() - start_time;
    cli->Signal(SIGINT);
    EXPECT_EQ(cli->Wait(milliseconds(5000)), kKilledByInterrupt);
    EXPECT_EQ(cli->out(), std::string(kUnavailable) + std::string(kUnavailable));
    EXPECT_EQ(cli->err(), "");
    EXPECT_GE(two_attempts, milliseconds(2 * 1000 + 200));  // two dial limits and a pause
    EXPECT_GE((*peer)->accepted(), 1);
  }
}

TEST(Faults, SilentDaemonIsAwaitedAndAnInterruptEndsTheWaitAtOnce) {
  auto receiver = daemon("127.0.0.1:0", {.silent_after = 1});
  ASSERT_TRUE(receiver);
  auto cli = start({CLI_SHORT_WAITS_PATH, "-addr", receiver->address()});
  ASSERT_TRUE(cli);
  cli->Type("get\nav\n");
  ASSERT_TRUE(cli->WaitForOutput("frequency=0 MHz\n> ", milliseconds(5000)));
  EXPECT_FALSE(cli->Wait(milliseconds(1500)).has_value());  // still waiting for the reply
  const std::string waiting = cli->out();
  const auto interrupted = Clock::now();
  cli->Signal(SIGINT);
  EXPECT_EQ(cli->Wait(milliseconds(5000)), kKilledByInterrupt);
  EXPECT_LT(Clock::now() - interrupted, milliseconds(3000));  // not the reply's endless wait
  EXPECT_TRUE(waiting.ends_with("frequency=0 MHz\n> "));
  EXPECT_EQ(cli->out(), waiting);
}

TEST(Faults, EndOfInputEndsTheConsoleQuietly) {
  struct Case {
    const char* name;
    Stream input;
    std::string typed;  // then the pipe is closed
    std::string after_greeting;
  };
  const Case cases[] = {
      {"a pipe closed after a command", Stream::kPipe, "get\n", "> frequency=0 MHz\n> "},
      {"a pipe closed at once", Stream::kPipe, "", "> "},
      {"/dev/null", Stream::kDevNull, "", "> "},
      {"a closed descriptor", Stream::kClosed, "", "> "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto receiver = daemon("127.0.0.1:0");
    ASSERT_TRUE(receiver);
    auto cli = start({CLI_SHORT_WAITS_PATH, "-addr", receiver->address()}, c.input);
    ASSERT_TRUE(cli);
    cli->Type(c.typed);
    cli->CloseInput();
    EXPECT_EQ(cli->Wait(milliseconds(5000)), 0);
    EXPECT_EQ(testkit::WithoutSlowFirstDials(cli->out()),
              testkit::Greeting(receiver->address()) + c.after_greeting);
    EXPECT_EQ(cli->err(), "");
    EXPECT_EQ(receiver->Received().size(), c.typed.empty() ? 0u : 1u);
  }
}

// Output that cannot be written loses no command: each one still reaches the daemon, and
// the run ends with status 1 and a dated line that says why, not with a false success.
TEST(Faults, OutputThatFailsStillRunsEveryCommandThenEndsWithStatus1) {
  struct Case {
    const char* name;
    Stream output;
    const char* why;
  };
  const Case cases[] = {
      {"a full disk", Stream::kDevFull, "no space left on device"},
      {"a closed descriptor", Stream::kClosed, "bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto receiver = daemon("127.0.0.1:0");
    ASSERT_TRUE(receiver);
    auto cli = start({CLI_SHORT_WAITS_PATH, "-addr", receiver->address()}, Stream::kPipe, c.output);
    ASSERT_TRUE(cli);
    cli->Type("av\naf 1880\nget\n");
    cli->CloseInput();
    EXPECT_EQ(cli->Wait(milliseconds(10000)), 1);
    EXPECT_EQ(testkit::CommandsReceived(*receiver),
              (std::vector<std::string>{"av", "set_frequency 1880", "get_frequency"}));
    EXPECT_THAT(cli->err(), testing::MatchesRegex(testkit::LoggedLinePattern(
                                "write /dev/stdout: " + std::string(c.why) + "\n")));
  }
}

TEST(Faults, OutputWhoseReaderIsGoneEndsTheConsole) {
  auto receiver = daemon("127.0.0.1:0");
  ASSERT_TRUE(receiver);
  auto reader_gone = start({CLI_SHORT_WAITS_PATH, "-addr", receiver->address()});
  ASSERT_TRUE(reader_gone);
  ASSERT_TRUE(reader_gone->WaitForOutput("> ", milliseconds(10000)));
  reader_gone->CloseOutputReader();
  reader_gone->Type("av\nav\nav\n");
  const std::optional<int> status = reader_gone->Wait(milliseconds(10000));
  ASSERT_TRUE(status.has_value()) << "the console kept running with nobody to read it";
  EXPECT_EQ(*status, 128 + SIGPIPE);
}

TEST(Faults, SimulatedDaemonExplainsItself) {
  auto help = start({RECEIVER_SIM_PATH, "--help"});
  ASSERT_TRUE(help);
  EXPECT_EQ(help->Wait(milliseconds(5000)), 0);
  EXPECT_TRUE(help->out().starts_with("usage: receiver-sim ")) << help->out();
  auto bad = start({RECEIVER_SIM_PATH, "--no-such-flag"});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->Wait(milliseconds(5000)), 2);
  EXPECT_TRUE(bad->err().starts_with("receiver-sim: bad argument: --no-such-flag\n"));
}

}  // namespace
}  // namespace cli
