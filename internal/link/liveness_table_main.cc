// liveness-table: prints what the link's liveness figures (liveness.h) make of vanished hosts
// and network outages, computed by outage_model.h: the figures the project states, and the
// tables they come from. Takes no arguments.
#include <cstdio>
#include <string>

#include "internal/link/liveness.h"
#include "internal/link/outage_model.h"

namespace {

using cli::link::Liveness;
using cli::link::OutageOutcome;
using cli::link::Path;
using cli::link::Span;

// Round trips in seconds, one table row each; kOutages below gives the columns.
constexpr double kRoundTrips[] = {0.01, 0.05, 0.3, 1, 2};
constexpr double kOutages[] = {10, 30, 60, 90, 100};
// At the shipped figures a waiting exchange fails by 115 s after the loss, so 120 is the row where
// a command fails as soon as it is typed.
constexpr double kTypedAfter[] = {0, 30, 100, 120};

// Rounds to a tenth. A span narrower than 0.05 prints as its low end alone, so {120, 120} gives
// "120.0" and {109.325, 115} gives "109.3-115.0".
std::string span(Span s) {
  char text[32];
  if (s.high - s.low < 0.05) {
    std::snprintf(text, sizeof text, "%.1f", s.low);
  } else {
    std::snprintf(text, sizeof text, "%.1f-%.1f", s.low, s.high);
  }
  return text;
}

std::string seconds(double s) {
  char text[16];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

void vanishedHost(const Liveness& liveness) {
  const Path path{.round_trip = 0.05};
  std::printf(
      "A command typed after the daemon's host vanished, at a 50 ms round trip: when its\n"
      "error comes, in seconds\n");
  std::printf("  %-12s %-15s %s\n", "typed after", "from the loss", "from the typing");
  for (const double typed : kTypedAfter) {
    const Span error = cli::link::ErrorAfterVanishing(liveness, path, typed);
    // The temporary strings live until the whole printf call ends, so their c_str() pointers hold
    // while it formats. Typed after 30 s, the shipped figures give 109.3-115.0 from the loss and
    // 79.3-85.0 from the typing.
    std::printf("  %-12s %-15s %s\n", seconds(typed).c_str(), span(error).c_str(),
                span({error.low - typed, error.high - typed}).c_str());
  }
}

// The reply's delay is printed for kKept alone: RequestIntoOutage fills that span for every fate,
// but it means nothing once the request may be lost.
std::string outcome(const OutageOutcome& o) {
  switch (o.fate) {
    case OutageOutcome::kKept:
      return "kept, " + span(o.reply_after_return);
    case OutageOutcome::kLost:
      return "lost";
    case OutageOutcome::kKeptOrLost:
      return "kept or lost";
  }
  return "";
}

void outages(const Liveness& liveness, bool capped) {
  // The error's span comes from the liveness limit and the round trip, not from the outage's
  // length, so 1000 changes nothing in it. The path here keeps its default 50 ms round trip, and
  // the heading's figure is for that one.
  const Span error =
      cli::link::RequestIntoOutage(liveness, {.caps_retry_gap = capped}, 1000).error_after_sending;
  std::printf(
      "\nA request sent as an outage begins, %s:\n"
      "kept (and when the reply comes, in seconds after the network is back) or lost (its\n"
      "error %s s after it was sent); last, the longest outage kept wherever it falls, with\n"
      "a request sent into it / without\n",
      capped ? "Linux 6.15 and later (retransmissions 5 s apart at most)"
             : "Linux before 6.15 (gaps between retransmissions uncapped)",
      span(error).c_str());
  std::printf("  %-10s", "round trip");
  for (const double outage : kOutages) std::printf(" %-15s", seconds(outage).c_str());
  std::printf(" %s\n", "longest kept");
  for (const double rtt : kRoundTrips) {
    const Path path{.round_trip = rtt, .caps_retry_gap = capped};
    std::printf("  %-10s", seconds(rtt).c_str());
    for (const double outage : kOutages) {
      std::printf(" %-15s", outcome(cli::link::RequestIntoOutage(liveness, path, outage)).c_str());
    }
    // The second figure does not depend on the retransmission cap, so it is the same in both
    // tables; the first one moves with it.
    std::printf(" %.1f s / %.1f s\n", cli::link::LongestOutageKept(liveness, path, true),
                cli::link::LongestOutageKept(liveness, path, false));
  }
}

}  // namespace

int main() {
  const Liveness liveness;  // the product's figures
  vanishedHost(liveness);
  outages(liveness, true);
  outages(liveness, false);
  return 0;
}
