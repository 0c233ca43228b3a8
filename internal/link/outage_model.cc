#include "internal/link/outage_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace cli::link {
namespace {

constexpr double kRtoMin = 0.2;    // Linux's TCP_RTO_MIN
constexpr double kRtoMax = 120;    // Linux's TCP_RTO_MAX: the gap's cap where none is taken
constexpr double kLate = 1.0 / 8;  // how late the kernel's timer wheel may fire a timer

template <typename Duration>
double secondsOf(Duration d) {
  return std::chrono::duration<double>(d).count();
}

double limitOf(const Liveness& liveness) { return secondsOf(liveness.unacknowledged); }

// How long ago the host last acknowledged anything when a command is sent, at most: on a
// living link a probe is answered a round trip after it goes out, and goes out at most a
// (late) probe interval after the last answer.
double oldestAcknowledgement(const Liveness& liveness, const Path& path) {
  const double interval =
      secondsOf(std::max<std::chrono::seconds>(liveness.idle, liveness.probe_every));
  return interval * (1 + kLate) + path.round_trip;
}

// The sendings of a request sent at 0 that is lost: the k-th comes between early[k] and
// late[k], `gap[k]` after the one before as the kernel means it (index 0 is the first
// sending). Listed until one comes no earlier than `until`.
struct Sendings {
  std::vector<double> early{0}, late{0}, gap{0};
};

Sendings sendings(const Liveness& liveness, const Path& path, double until) {
  const double rto = path.round_trip + kRtoMin;
  const double cap = path.caps_retry_gap ? secondsOf(liveness.longest_retry_gap) : kRtoMax;
  Sendings s;
  // The first: a tail-loss probe, or the RTO, whichever comes first.
  s.early.push_back(std::min(2 * path.round_trip, rto));
  s.late.push_back(rto * (1 + kLate));
  s.gap.push_back(rto);
  for (double gap = rto; s.early.back() < until; gap = std::min(2 * gap, cap)) {
    s.early.push_back(s.early.back() + gap);
    s.late.push_back(s.late.back() + gap * (1 + kLate));
    s.gap.push_back(gap);
  }
  return s;
}

// The first sending at or after `at`: the earliest and the latest it can come.
Span firstSendingFrom(const Sendings& s, double at) {
  Span first{.low = INFINITY, .high = 0};
  for (std::size_t k = 1; k < s.early.size(); ++k) {
    if (s.early[k] <= at && at <= s.late[k]) first.low = std::min(first.low, at);
    if (s.early[k] >= at) first.low = std::min(first.low, s.early[k]);
    // The latest: the one before came just before `at`, this one a whole (late) gap on.
    if (s.early[k - 1] < at && at <= s.late[k]) {
      first.high = std::max(first.high, std::min(s.late[k], at + s.gap[k] * (1 + kLate)));
    }
  }
  return first;
}

}  // namespace

OutageOutcome RequestIntoOutage(const Liveness& liveness, const Path& path, double outage) {
  const double limit = limitOf(liveness);
  const double oldest = oldestAcknowledgement(liveness, path);
  // The exchange fails `limit` after the host's last acknowledgement, which came up to
  // `oldest` before the sending: it is kept if the sending after the outage is answered
  // before then.
  const Span first = firstSendingFrom(sendings(liveness, path, outage + limit), outage);
  const double rtt = path.round_trip;
  OutageOutcome outcome;
  outcome.reply_after_return = {first.low + rtt - outage, first.high + rtt - outage};
  outcome.error_after_sending = {limit - oldest, limit};
  if (first.high + rtt < limit - oldest) {
    outcome.fate = OutageOutcome::kKept;
  } else if (first.low + rtt >= limit) {
    outcome.fate = OutageOutcome::kLost;
  } else {
    outcome.fate = OutageOutcome::kKeptOrLost;
  }
  return outcome;
}

Span ErrorAfterVanishing(const Liveness& liveness, const Path& path, double typed_after) {
  // A waiting exchange fails `limit` after the last acknowledgement; one typed later fails
  // at once, the link already dropped by the probes or failed as the exchange begins.
  const double limit = limitOf(liveness);
  const double oldest = oldestAcknowledgement(liveness, path);
  return {std::max(typed_after, limit - oldest), std::max(typed_after, limit)};
}

double LongestOutageKept(const Liveness& liveness, const Path& path, bool request_sent) {
  if (!request_sent) {
    // The first probe after the outage goes out within a (late) interval of its end, and
    // its answer must come before the host has been silent for the limit.
    const double interval = secondsOf(liveness.probe_every) * (1 + kLate);
    const double longest =
        limitOf(liveness) - oldestAcknowledgement(liveness, path) - interval - path.round_trip;
    return std::floor(longest * 10) / 10;
  }
  double kept = 0;
  for (double outage = 0.1; RequestIntoOutage(liveness, path, outage).fate == OutageOutcome::kKept;
       outage += 0.1) {
    kept = outage;
  }
  return std::round(kept * 10) / 10;
}

}  // namespace cli::link
