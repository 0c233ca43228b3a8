// The product's liveness figures, checked with its real timings: the console as shipped,
// the daemon on a host of its own across a testkit::Wire, outages and a vanished host as
// the figures in internal/link/liveness.h state them. Each case takes minutes, so these run
// outside the test command, from scripts/long-checks.sh, one case per process; each prints
// one line with what it measured. Runs only inside the private namespace that
// scripts/in-private-netns.sh makes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "testkit/child_process.h"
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

constexpr WireConditions kLan{.delay = milliseconds(25)};  // a 50 ms round trip
constexpr WireConditions kCut{.delay = milliseconds(25), .cut = true};
constexpr milliseconds kPatience(20000);
constexpr std::string_view kAnswered = "> frequency=0 MHz\n> ";

double secondsSince(Clock::time_point then) {
  return std::chrono::duration<double>(Clock::now() - then).count();
}

class Liveness : public ::testing::Test {
 protected:
  // The shipped console, greeted by a daemon on a far host. Fails the test with the reason
  // when any of it cannot be had.
  void SetUp() override {
    if (!testkit::InPrivateNetworkNamespace()) GTEST_SKIP() << "not in a private network namespace";
    auto host = testkit::FarHost::Start(kLan);
    ASSERT_TRUE(host.ok()) << host.error().text();
    host_ = std::move(host).value();
    auto daemon = host_->Run({RECEIVER_SIM_PATH, "--listen=0.0.0.0:50051"});
    ASSERT_TRUE(daemon.ok()) << daemon.error().text();
    daemon_ = std::move(daemon).value();
    ASSERT_TRUE(daemon_->WaitForOutput("listening on", kPatience)) << daemon_->err();
    auto cli = ChildProcess::Start({CLI_PATH, "-addr", address()});
    ASSERT_TRUE(cli.ok()) << cli.error().text();
    cli_ = std::move(cli).value();
    ASSERT_TRUE(cli_->WaitForOutput("> ", kPatience)) << cli_->out();
    greeted_ = Clock::now();
  }

  static std::string address() { return std::string(Wire::kFar) + ":50051"; }
  Wire& wire() { return host_->wire(); }

  // Waits for `text` in the console's output for up to `limit`; the seconds from `since`
  // until it was there.
  double secondsUntil(std::string_view text, seconds limit, Clock::time_point since) {
    EXPECT_TRUE(cli_->WaitForOutput(text, limit)) << cli_->out();
    return secondsSince(since);
  }

  std::unique_ptr<testkit::FarHost> host_;
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<ChildProcess> cli_;
  Clock::time_point greeted_;
};

TEST_F(Liveness, AQuietOutageOf100sLosesNothing) {
  std::this_thread::sleep_until(greeted_ + seconds(25));
  wire().Set(kCut);
  std::this_thread::sleep_for(seconds(100));
  wire().Set(kLan);
  const auto typed = Clock::now();
  cli_->Type("get\n");
  const double answered = secondsUntil(kAnswered, seconds(30), typed);
  EXPECT_EQ(cli_->out(), testkit::Greeting(address()) + std::string(kAnswered));
  std::printf(
      "quiet link, a 100 s outage from 25 s after the greeting: %s, get answered %.2f s "
      "after it was typed\n",
      cli_->out().find(testkit::kLost) == std::string::npos ? "link kept" : "LINK LOST", answered);
}

TEST_F(Liveness, AnOutageOf90sWhileACommandWaitsLosesNothing) {
  wire().Set(kCut);
  const auto typed = Clock::now();
  cli_->Type("get\n");
  std::this_thread::sleep_for(seconds(90));
  wire().Set(kLan);
  const auto restored = Clock::now();
  const double answered = secondsUntil(kAnswered, seconds(60), restored);
  EXPECT_EQ(cli_->out(), testkit::Greeting(address()) + std::string(kAnswered));
  EXPECT_LT(answered, 5.5);  // the next retransmission
  std::printf(
      "get typed into a 90 s outage: %s, answered %.2f s after the outage ended "
      "(%.1f s after it was typed)\n",
      cli_->out().find(testkit::kLost) == std::string::npos ? "link kept" : "LINK LOST", answered,
      secondsSince(typed));
}

TEST_F(Liveness, ACommandToAVanishedHostFailsWithin2Minutes) {
  wire().Set(kCut);
  const auto vanished = Clock::now();
  std::this_thread::sleep_for(seconds(100));
  const auto typed = Clock::now();
  cli_->Type("get\n");
  const double failed = secondsUntil("> error: ", seconds(150), typed);
  EXPECT_TRUE(cli_->WaitForOutput(testkit::kLost, seconds(5)));
  EXPECT_LE(failed, 120);
  std::printf(
      "host vanished, get typed 100 s later: its error came %.1f s after it was typed "
      "(%.1f s after the host went)\n",
      failed, secondsSince(vanished));
}

TEST_F(Liveness, AnIdleLinkToAVanishedHostIsGoneWithin2Minutes) {
  wire().Set(kCut);
  const auto vanished = Clock::now();
  std::this_thread::sleep_for(seconds(120));
  const auto typed = Clock::now();
  cli_->Type("get\n");
  const double failed = secondsUntil("> error: ", seconds(150), typed);
  EXPECT_TRUE(cli_->WaitForOutput(testkit::kLost, seconds(5)));
  EXPECT_LT(failed, 1);
  std::printf(
      "host vanished, get typed 120 s later: its error came %.2f s after it was typed "
      "(%.1f s after the host went)\n",
      failed, secondsSince(vanished));
}

}  // namespace
}  // namespace cli
