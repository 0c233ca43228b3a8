// The figures the project states about vanished hosts and outages, as the product's liveness
// figures make them (the long checks measure the same with the real timings).
#include "internal/link/outage_model.h"

#include <gtest/gtest.h>

namespace cli::link {
namespace {

const Liveness kShipped;

TEST(OutageModel, ACommandToAVanishedHostFailsWithin115sOfTheLossWheneverTyped) {
  struct Case {
    double typed_after;
    Span error;  // from the loss
  };
  // The host's last answer to a probe came up to 5.625 s (a late probe) and a round trip
  // before the loss.
  const Case cases[] = {
      {0, {109.325, 115}}, {30, {109.325, 115}}, {100, {109.325, 115}}, {120, {120, 120}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed_after);
    const Span error = ErrorAfterVanishing(kShipped, {.round_trip = 0.05}, c.typed_after);
    EXPECT_NEAR(error.low, c.error.low, 1e-9);
    EXPECT_NEAR(error.high, c.error.high, 1e-9);
  }
}

TEST(OutageModel, OutagesOf100sLoseNothingWhereRetransmissionGapsAreCapped) {
  for (const double rtt : {0.001, 0.05, 0.3, 1.0, 1.8}) {
    SCOPED_TRACE(rtt);
    const Path path{.round_trip = rtt, .caps_retry_gap = true};
    EXPECT_GE(LongestOutageKept(kShipped, path, true), 100);
    EXPECT_GE(LongestOutageKept(kShipped, path, false), 100);
    const OutageOutcome outcome = RequestIntoOutage(kShipped, path, 100);
    EXPECT_EQ(outcome.fate, OutageOutcome::kKept);
    // The next retransmission, at most a late 5 s gap after the return, and its answer.
    EXPECT_LE(outcome.reply_after_return.high, 5.625 + rtt + 1e-9);
  }
}

TEST(OutageModel, WithoutTheCapARequestSentIntoAnOutageIsKeptOrLostByItsLength) {
  struct Case {
    double outage;
    OutageOutcome::Fate fate;
    Span reply_after_return;
  };
  // A 50 ms round trip: an RTO of 0.25 s, retransmissions doubling from there.
  const Case cases[] = {
      {40, OutageOutcome::kKept, {23.9, 32.05}},
      {60, OutageOutcome::kKept, {3.9, 12.05}},
      {90, OutageOutcome::kLost, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outage);
    const OutageOutcome outcome =
        RequestIntoOutage(kShipped, {.round_trip = 0.05, .caps_retry_gap = false}, c.outage);
    EXPECT_EQ(outcome.fate, c.fate);
    if (c.fate != OutageOutcome::kKept) continue;
    EXPECT_NEAR(outcome.reply_after_return.low, c.reply_after_return.low, 0.01);
    EXPECT_NEAR(outcome.reply_after_return.high, c.reply_after_return.high, 0.01);
  }
  EXPECT_NEAR(LongestOutageKept(kShipped, {.round_trip = 0.05, .caps_retry_gap = false}, true),
              63.8, 1e-9);
}

}  // namespace
}  // namespace cli::link
