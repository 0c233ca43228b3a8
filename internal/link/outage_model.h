// What a link's liveness figures (liveness.h) make of network outages and of a daemon host
// that vanishes, as Linux's TCP carries them out: the arithmetic behind every liveness figure
// the project states, for the tables that liveness-table prints and the long checks compare
// with what they measure. Times are in seconds and come as spans: where Linux leaves a
// choice, the earliest and the latest it can make.
//
// Linux, as modelled here:
//  - A request that is lost is sent again after the sooner of a tail-loss probe's timeout
//    (two round trips at least) and the retransmission timeout (RTO), then after the RTO,
//    then at twice the previous gap each time, up to a cap: `longest_retry_gap` where the
//    system takes it (Linux 6.15 and later), else Linux's own 120 s.
//  - The RTO is the round trip and 0.2 s, as on a link whose round trip has settled (for a
//    round trip over 0.1 s it starts at three round trips and comes down to that over the
//    first exchanges).
//  - A keepalive probe goes out once `idle` has passed without a byte from the host, then
//    every `probe_every`; on a living link each is answered a round trip later.
//  - The kernel's timers (retransmissions, probes) fire up to an eighth of their time late,
//    as its timer wheel rounds them; the link process's own limit (host_silence.h) is exact:
//    a waiting exchange fails once the host has acknowledged nothing for `unacknowledged`.
// Pure arithmetic: any thread.
#pragma once

#include "internal/link/liveness.h"

namespace cli::link {

struct Span {
  double low = 0;
  double high = 0;
};

struct Path {
  double round_trip = 0.05;    // seconds
  bool caps_retry_gap = true;  // the system takes `longest_retry_gap`
};

// A request sent as an outage of `outage` seconds begins: nothing crosses until it ends.
struct OutageOutcome {
  enum Fate { kKept, kLost, kKeptOrLost };
  Fate fate = kKept;
  Span reply_after_return;   // unless lost: from the network's return to the reply
  Span error_after_sending;  // unless kept: from the request's sending to its error
};
OutageOutcome RequestIntoOutage(const Liveness& liveness, const Path& path, double outage);

// The daemon's host vanishes (the network is cut for good, a round trip and more after the
// last exchange) and a command is typed `typed_after` seconds later: when its error comes,
// in seconds from the loss.
Span ErrorAfterVanishing(const Liveness& liveness, const Path& path, double typed_after);

// The longest outage (to a tenth of a second) that loses nothing, wherever it falls:
// with a request sent as it begins (`request_sent` true), else on a quiet link or while an
// answered request waits for its reply.
double LongestOutageKept(const Liveness& liveness, const Path& path, bool request_sent);

}  // namespace cli::link
