// The console over links with the delay and loss of real networks: the daemon on a host of
// its own (a network namespace joined to the test's by a testkit::Wire). Runs only inside
// the private namespace that scripts/in-private-netns.sh makes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/short_waits.h"
#include "internal/link/outage_model.h"
#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
#include "testkit/daemon.h"
#include "testkit/far_host.h"
#include "testkit/namespace.h"
#include "testkit/transcript.h"
#include "testkit/wire.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testkit::ChildProcess;
using testkit::Wire;
using testkit::WireConditions;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kPatience(20000);

std::string get(const std::string& reply) { return "> " + reply + "\n> "; }

class RealLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::InPrivateNetworkNamespace()) GTEST_SKIP() << "not in a private network namespace";
  }

  // Fails the test with the reason when the host cannot be made.
  void makeHost(WireConditions conditions) {
    auto host = testkit::FarHost::Start(conditions);
    ASSERT_TRUE(host.ok()) << host.error().text();
    host_ = std::move(host).value();
  }

  // A simulated daemon on the far host, with `flags` besides where it listens.
  void startFarDaemon(std::vector<std::string> flags = {}) {
    std::vector<std::string> argv = {RECEIVER_SIM_PATH, "--listen=0.0.0.0:50051"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    auto daemon = host_->Run(argv);
    ASSERT_TRUE(daemon.ok()) << daemon.error().text();
    far_daemon_ = std::move(daemon).value();
    ASSERT_TRUE(far_daemon_->WaitForOutput("listening on", kPatience)) << far_daemon_->err();
  }

  Wire& wire() { return host_->wire(); }

  std::unique_ptr<ChildProcess> console(std::vector<std::string> argv) {
    auto cli = ChildProcess::Start(argv);
    if (!cli.ok()) {
      ADD_FAILURE() << cli.error().text();
      return nullptr;
    }
    return std::move(cli).value();
  }

  // A short-waits console greeted by a daemon on a new host whose wire has `conditions`.
  // Fails the test with the reason when any of it cannot be had.
  void greetedOverWire(WireConditions conditions) {
    ASSERT_NO_FATAL_FAILURE(makeHost(conditions));
    ASSERT_NO_FATAL_FAILURE(startFarDaemon());
    cli_ = console({CLI_SHORT_WAITS_PATH, "-addr", farAddress()});
    ASSERT_TRUE(cli_);
    ASSERT_TRUE(cli_->WaitForOutput("> ", kPatience)) << cli_->out();
  }

  // Ends the console, the daemon and the host, for the next case.
  void dropHost() {
    cli_.reset();
    far_daemon_.reset();
    host_.reset();
  }

  static std::string farAddress() { return std::string(Wire::kFar) + ":50051"; }

  std::unique_ptr<testkit::FarHost> host_;
  std::unique_ptr<ChildProcess> cli_;
  std::unique_ptr<ChildProcess> far_daemon_;
};

TEST_F(RealLinks, ConnectsAtOnceWhateverTheDelayOrLoss) {
  struct Case {
    const char* name;
    WireConditions conditions;
  };
  const Case cases[] = {
      {"60 ms round trip", {.delay = milliseconds(30)}},
      {"600 ms round trip", {.delay = milliseconds(300)}},
      {"1 s round trip: a handshake of a second or more", {.delay = milliseconds(500)}},
      {"5 % loss each way", {.delay = milliseconds(5), .loss = 0.05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(makeHost(c.conditions));
    ASSERT_NO_FATAL_FAILURE(startFarDaemon());
    const auto start = Clock::now();
    cli_ = console({CLI_PATH, "-addr", farAddress()});
    auto& cli = cli_;
    ASSERT_TRUE(cli);
    ASSERT_TRUE(cli->WaitForOutput("> ", kPatience)) << cli->out();
    const auto greeted = Clock::now() - start;
    cli->Type("get\n");
    ASSERT_TRUE(cli->WaitForOutput(get("frequency=0 MHz"), kPatience)) << cli->out();
    EXPECT_EQ(cli->out(), testkit::Greeting(farAddress()) + get("frequency=0 MHz"));
    EXPECT_EQ(wire().ConnectionsOpened(), 1);
    std::printf("%s: greeted after %lld ms, %d connection(s)\n", c.name,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(greeted).count()),
                wire().ConnectionsOpened());
    dropHost();
  }
}

TEST_F(RealLinks, GreetedAgainAfterTheDaemonRestarts) {
  ASSERT_NO_FATAL_FAILURE(greetedOverWire({.delay = milliseconds(50)}));
  auto& cli = cli_;
  far_daemon_->Kill();
  ASSERT_NO_FATAL_FAILURE(startFarDaemon());
  cli->Type("get\n");
  ASSERT_TRUE(cli->WaitForOutput(testkit::kLost, kPatience)) << cli->out();
  ASSERT_TRUE(cli->WaitForOutput("Подключено к ", kPatience, 2)) << cli->out();
  cli->Type("get\n");
  ASSERT_TRUE(cli->WaitForOutput(get("frequency=0 MHz"), kPatience)) << cli->out();
}

// The short-waits build drops a link after 5 s without a byte back; a retransmission or a
// probe gets through within that after an outage of up to 2 s.
TEST_F(RealLinks, OutagesShorterThanTheToleranceLoseNothing) {
  struct Case {
    const char* name;
    bool mid_command;
    milliseconds outage;
  };
  const Case cases[] = {
      {"mid-command", true, milliseconds(2000)},
      {"idle", false, milliseconds(3000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(greetedOverWire({.delay = milliseconds(20)}));
    auto& cli = cli_;
    wire().Set({.delay = milliseconds(20), .cut = true});
    if (c.mid_command) cli->Type("get\n");
    std::this_thread::sleep_for(c.outage);
    wire().Set({.delay = milliseconds(20)});
    if (!c.mid_command) cli->Type("get\n");
    ASSERT_TRUE(cli->WaitForOutput(get("frequency=0 MHz"), kPatience)) << cli->out();
    EXPECT_EQ(testkit::WithoutSlowFirstDials(cli->out()),
              testkit::Greeting(farAddress()) + get("frequency=0 MHz"));
    dropHost();
  }
}

TEST_F(RealLinks, AHostCutOffForGoodIsLostWithinTheLimit) {
  ASSERT_NO_FATAL_FAILURE(greetedOverWire({.delay = milliseconds(20)}));
  auto& cli = cli_;
  wire().Set({.cut = true});
  const auto cut = Clock::now();
  cli->Type("get\n");
  ASSERT_TRUE(cli->WaitForOutput(testkit::kLost, kPatience)) << cli->out();
  // Not before the host could have been silent for the limit, counted from its last answer,
  // which came a little before the cut.
  const link::Span expected = link::ErrorAfterVanishing(kShortLiveness, {.round_trip = 0.04}, 0);
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - cut).count(), expected.low);
  EXPECT_NE(cli->out().find("> error: rpc error: code = Unavailable desc = "), std::string::npos)
      << cli->out();
}

// The limit counts from the host's last sign of life, not from the command: one typed 3 s
// into the short-waits build's 5 s fails within those 5 s, where a limit counted from the
// sending would fail it 5 s after it was typed.
TEST_F(RealLinks, ACommandTypedAfterTheHostVanishedFailsWithinTheLimitOfItsGoing) {
  ASSERT_NO_FATAL_FAILURE(greetedOverWire({.delay = milliseconds(20)}));
  auto& cli = cli_;
  cli->Type("get\n");
  ASSERT_TRUE(cli->WaitForOutput(get("frequency=0 MHz"), kPatience)) << cli->out();
  std::this_thread::sleep_for(milliseconds(500));  // everything sent has been acknowledged
  wire().Set({.cut = true});
  const auto vanished = Clock::now();
  std::this_thread::sleep_for(seconds(3));
  const auto typed = Clock::now();
  cli->Type("get\n");
  ASSERT_TRUE(cli->WaitForOutput(testkit::kLost, kPatience)) << cli->out();
  const auto failed = Clock::now();
  EXPECT_LT(failed - typed, kShortLiveness.unacknowledged);
  // Nor before the host could have been silent for the limit: its last answer to a probe
  // came up to a (late) probe interval and a round trip before the cut.
  const link::Span expected = link::ErrorAfterVanishing(kShortLiveness, {.round_trip = 0.04}, 3);
  EXPECT_GE(std::chrono::duration<double>(failed - vanished).count(), expected.low);
  const std::string until_lost = testkit::Greeting(farAddress()) + get("frequency=0 MHz") +
                                 "error: rpc error: code = Unavailable desc = the daemon's host "
                                 "has answered nothing for 5 s\n" +
                                 std::string(testkit::kLost);
  EXPECT_TRUE(testkit::WithoutSlowFirstDials(cli->out()).starts_with(until_lost)) << cli->out();
}

// Discovery's request and reply cross the wire; the daemon it names listens here.
TEST_F(RealLinks, DiscoveryTakesALateAnswerAndFallsBackWhenNoneComes) {
  auto daemon = testkit::StartDaemon("127.0.0.1:50051");
  ASSERT_TRUE(daemon.ok()) << daemon.error().text();
  auto announced = testkit::StartDaemon("127.0.0.1:0");
  ASSERT_TRUE(announced.ok()) << announced.error().text();
  struct Case {
    const char* name;
    WireConditions conditions;
    std::string greeted_at;
  };
  const Case cases[] = {
      {"an answer 1.4 s into the 2 s window",
       {.delay = milliseconds(700)},
       (*announced)->address()},
      {"request or answer lost", {.cut = true}, "127.0.0.1:50051"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(makeHost(c.conditions));
    ASSERT_NO_FATAL_FAILURE(startFarDaemon({"--discovery-port=50052", "--discovery-bind=0.0.0.0",
                                            "--advertise=" + (*announced)->address()}));
    const auto start = Clock::now();
    cli_ = console({CLI_PATH, "-config="});
    auto& cli = cli_;
    ASSERT_TRUE(cli);
    ASSERT_TRUE(cli->WaitForOutput("> ", kPatience)) << cli->out();
    EXPECT_EQ(cli->out(), testkit::Greeting(c.greeted_at) + "> ");
    EXPECT_GE(Clock::now() - start, c.conditions.cut ? seconds(2) : milliseconds(1400));
    dropHost();
  }
}

}  // namespace
}  // namespace cli
