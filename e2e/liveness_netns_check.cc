// The liveness figures, checked with the product's real timings: the console as shipped (and
// as it runs where the system will not cap the gap between retransmissions, Linux before
// 6.15), the daemon on a host of its own across a testkit::Wire with a 50 ms round trip,
// outages and a vanished host. Each measure is held to what outage_model.h computes for it,
// give or take the scheduling of a busy machine. Each case takes minutes, so these run
// outside the test command, from scripts/long-checks.sh, one case per process; each prints
// one line with what it measured and what was computed. Runs only inside the private
// namespace that scripts/in-private-netns.sh makes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "internal/link/liveness.h"
#include "internal/link/outage_model.h"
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
constexpr link::Path kShipped{.round_trip = 0.05, .caps_retry_gap = true};
constexpr link::Path kOlderKernel{.round_trip = 0.05, .caps_retry_gap = false};
constexpr milliseconds kPatience(20000);
// Whatever the figures, no wait below outlasts this: a console that has failed a check
// still gets its line printed.
constexpr seconds kLongest(300);
constexpr std::string_view kAnswered = "> frequency=0 MHz\n> ";
// How far a measure may stray from the computed span on a busy machine: a little early (the
// wire's own scheduling), rather more late.
constexpr double kEarly = 0.5;
constexpr double kLate = 1.5;

double secondsSince(Clock::time_point then) {
  return std::chrono::duration<double>(Clock::now() - then).count();
}

std::string span(link::Span s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f-%.1f", s.low, s.high);
  return text;
}

void expectWithin(double measured, link::Span computed) {
  EXPECT_GE(measured, computed.low - kEarly) << "computed " << span(computed);
  EXPECT_LE(measured, computed.high + kLate) << "computed " << span(computed);
}

class Liveness : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::InPrivateNetworkNamespace()) GTEST_SKIP() << "not in a private network namespace";
  }

  // `console`, greeted by a daemon on a far host, then asked once, so that the link has
  // carried a command, and left quiet for a round trip and a few seconds, so that nothing
  // it sent is still unacknowledged. Fails the test with the reason when any of it cannot
  // be had.
  void startQuiet(const char* console) {
    auto host = testkit::FarHost::Start(kLan);
    ASSERT_TRUE(host.ok()) << host.error().text();
    host_ = std::move(host).value();
    auto daemon = host_->Run({RECEIVER_SIM_PATH, "--listen=0.0.0.0:50051"});
    ASSERT_TRUE(daemon.ok()) << daemon.error().text();
    daemon_ = std::move(daemon).value();
    ASSERT_TRUE(daemon_->WaitForOutput("listening on", kPatience)) << daemon_->err();
    auto cli = ChildProcess::Start({console, "-addr", address()});
    ASSERT_TRUE(cli.ok()) << cli.error().text();
    cli_ = std::move(cli).value();
    cli_->Type("get\n");
    ASSERT_TRUE(cli_->WaitForOutput(kAnswered, kPatience)) << cli_->out();
    std::this_thread::sleep_for(seconds(3));
  }

  static std::string address() { return std::string(Wire::kFar) + ":50051"; }
  Wire& wire() { return host_->wire(); }
  bool lost() const { return cli_->out().find(testkit::kLost) != std::string::npos; }

  // Types `command`; once the console has answered it (a reply, or an error), returns
  // whether that was a reply. Waits kLongest at most.
  bool answers(std::string_view command) {
    const int lines = testkit::CountOf(cli_->out(), "\n");
    cli_->Type(command);
    EXPECT_TRUE(cli_->WaitForOutput("\n", kLongest, lines + 1)) << cli_->out();
    return cli_->out().ends_with(kAnswered);
  }

  // A command typed `typed_after` seconds after the host vanished: prints when its error
  // came, and checks that against the computation.
  void vanishedThenTyped(seconds typed_after) {
    ASSERT_NO_FATAL_FAILURE(startQuiet(CLI_PATH));
    wire().Set(kCut);
    const auto vanished = Clock::now();
    std::this_thread::sleep_for(typed_after);
    const auto typed = Clock::now();
    EXPECT_FALSE(answers("get\n"));
    const double failed = secondsSince(typed);
    const double after_loss = secondsSince(vanished);
    EXPECT_TRUE(cli_->WaitForOutput(testkit::kLost, seconds(5)));
    const link::Span computed = link::ErrorAfterVanishing(link::Liveness{}, kShipped,
                                                          static_cast<double>(typed_after.count()));
    expectWithin(after_loss, computed);
    const std::string& out = cli_->out();
    const std::size_t error = out.rfind("> error: ") + 2;
    std::printf(
        "host vanished, get typed %3lld s later: its error came %6.1f s after the host went, "
        "%6.1f s after it was typed (computed: %s after the host went): %s",
        static_cast<long long>(typed_after.count()), after_loss, failed, span(computed).c_str(),
        out.substr(error, out.find('\n', error) + 1 - error).c_str());
  }

  // A command sent as an outage of `outage` begins, on a console given `path`.
  void sentIntoOutage(const char* console, const link::Path& path, seconds outage,
                      const char* what) {
    ASSERT_NO_FATAL_FAILURE(startQuiet(console));
    const int lines = testkit::CountOf(cli_->out(), "\n");
    wire().Set(kCut);
    const auto typed = Clock::now();
    cli_->Type("get\n");
    std::this_thread::sleep_for(outage);
    wire().Set(kLan);
    const auto restored = Clock::now();
    EXPECT_TRUE(cli_->WaitForOutput("\n", kLongest, lines + 1)) << cli_->out();
    const link::OutageOutcome computed =
        link::RequestIntoOutage(link::Liveness{}, path, static_cast<double>(outage.count()));
    const std::string expected = computed.fate == link::OutageOutcome::kKept   ? "kept"
                                 : computed.fate == link::OutageOutcome::kLost ? "lost"
                                                                               : "kept or lost";
    if (cli_->out().ends_with(kAnswered)) {
      const double answered = secondsSince(restored);
      EXPECT_FALSE(lost()) << cli_->out();
      EXPECT_NE(computed.fate, link::OutageOutcome::kLost);
      if (computed.fate == link::OutageOutcome::kKept) {
        expectWithin(answered, computed.reply_after_return);
      }
      std::printf(
          "%s, get sent as a %3lld s outage began: link kept, answered %5.1f s after the "
          "network was back (computed: %s, %s)\n",
          what, static_cast<long long>(outage.count()), answered, expected.c_str(),
          span(computed.reply_after_return).c_str());
      return;
    }
    const double failed = secondsSince(typed);
    EXPECT_TRUE(cli_->WaitForOutput(testkit::kLost, seconds(5))) << cli_->out();
    EXPECT_NE(computed.fate, link::OutageOutcome::kKept);
    expectWithin(failed, computed.error_after_sending);
    std::printf(
        "%s, get sent as a %3lld s outage began: LINK LOST, its error %5.1f s after it was "
        "sent (computed: %s, %s)\n",
        what, static_cast<long long>(outage.count()), failed, expected.c_str(),
        span(computed.error_after_sending).c_str());
  }

  std::unique_ptr<testkit::FarHost> host_;
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<ChildProcess> cli_;
};

TEST_F(Liveness, AQuietOutageOf100sLosesNothing) {
  ASSERT_NO_FATAL_FAILURE(startQuiet(CLI_PATH));
  std::this_thread::sleep_for(seconds(20));
  wire().Set(kCut);
  std::this_thread::sleep_for(seconds(100));
  wire().Set(kLan);
  const auto typed = Clock::now();
  EXPECT_TRUE(answers("get\n"));
  const double answered = secondsSince(typed);
  EXPECT_FALSE(lost()) << cli_->out();
  std::printf(
      "quiet link, a 100 s outage: %s, get answered %.2f s after it was typed (computed: "
      "kept up to %.1f s)\n",
      lost() ? "LINK LOST" : "link kept", answered,
      link::LongestOutageKept(link::Liveness{}, kShipped, false));
}

TEST_F(Liveness, AnOutageOf90sAsACommandIsSentLosesNothing) {
  sentIntoOutage(CLI_PATH, kShipped, seconds(90), "shipped");
}

TEST_F(Liveness, ACommandTypedAsTheHostVanishesFailsWithin2MinutesOfTheLoss) {
  vanishedThenTyped(seconds(0));
}
TEST_F(Liveness, ACommandTyped30sAfterTheHostVanishedFailsWithin2MinutesOfTheLoss) {
  vanishedThenTyped(seconds(30));
}
TEST_F(Liveness, ACommandTyped100sAfterTheHostVanishedFailsWithin2MinutesOfTheLoss) {
  vanishedThenTyped(seconds(100));
}
TEST_F(Liveness, ACommandTyped120sAfterTheHostVanishedFailsAtOnce) {
  vanishedThenTyped(seconds(120));
}

// Where the system will not cap the gap between retransmissions (Linux before 6.15).
TEST_F(Liveness, OlderKernelKeepsALinkThroughA40sOutageAndAnswersLate) {
  sentIntoOutage(CLI_OLDER_KERNEL_PATH, kOlderKernel, seconds(40), "gap uncapped");
}
TEST_F(Liveness, OlderKernelKeepsALinkThroughA60sOutage) {
  sentIntoOutage(CLI_OLDER_KERNEL_PATH, kOlderKernel, seconds(60), "gap uncapped");
}
TEST_F(Liveness, OlderKernelLosesALinkInA90sOutage) {
  sentIntoOutage(CLI_OLDER_KERNEL_PATH, kOlderKernel, seconds(90), "gap uncapped");
}

}  // namespace
}  // namespace cli
