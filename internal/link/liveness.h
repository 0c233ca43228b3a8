// Notice a daemon host that vanished (power lost, cable pulled: no FIN, no RST) instead of
// waiting for its reply for ever, and ride out a network outage without losing the link.
// The link's TCP socket probes an idle peer and gives up on data left unacknowledged; a
// daemon that is alive but silent is still waited for, since its host answers the probes.
// TCP-level probes, unlike HTTP/2 pings, cannot make a server close the connection for
// pinging too often. These are the figures alone, which the console hands its links; the
// link process puts them on its socket (socket_liveness.h).
#pragma once

#include <chrono>

namespace cli::link {

// How a connection probes its peer. The product always uses the defaults; tests may
// shorten them.
//
// The defaults, in Linux's terms. Once `idle` passes without a byte from the daemon's host,
// a keepalive probe goes out every `probe_every`, and a living host answers each. The link
// gives up on a host that has acknowledged nothing (a reply, the request, a probe) for
// `unacknowledged`: on a quiet link the kernel drops it at the first probe time after that
// (TCP_USER_TIMEOUT, with `probes` probes at 5, 10, ..., 110 s), and while an exchange waits
// the link process fails the exchange at that very moment (host_silence.h), however long
// after the host's going the command was typed. A request that is not acknowledged is sent
// again at growing intervals of at most `longest_retry_gap` (TCP_RTO_MAX_MS, Linux 6.15 and
// later). The kernel's timers fire up to an eighth of their time late, so a 5 s interval is
// 5.6 s at most. outage_model.h holds the arithmetic, Linux's own part included (the
// retransmission timeout, tail-loss probes); `liveness-table` prints what follows from it,
// and scripts/long-checks.sh measures it with these timings. Below, rtt is the round trip.
//  - Any outage of up to 100 s loses nothing, wherever it falls, for a round trip up to
//    1.8 s: the host's last answer came at most 5.6 s + rtt before the outage, and after it
//    the next probe or retransmission goes out within 5.6 s and is answered rtt later, all
//    within the 115 s: outages up to 115 - 2 x 5.625 - 2 x rtt = 103.75 s - 2 rtt are kept.
//  - A command typed after the daemon's host vanished fails 115 s after the host's last
//    answer, that is 109.3 to 115 s after the host went, whenever within that it was typed
//    (it is never acknowledged, and so never answered). Typed later, it fails at once: the
//    kernel has dropped the idle link by then, or the exchange fails as it begins.
//  - Where the system will not cap the gap between retransmissions (Linux before 6.15),
//    the gaps double without end from the RTO (rtt + 0.2 s): at a 50 ms round trip a
//    request sent into an outage is sent again about 0.4, 0.9, 1.9, ..., 31.9 and 63.9 s
//    after it was first sent, so the retry after the outage may come as long after its end
//    as the outage lasted, and it must be answered within the 109.3 to 115 s. There, outages
//    of up to 63.8 s are kept (a 40 s one answered 24 to 32 s after the network is back),
//    and one of 90 s is lost; `liveness-table` prints the table for other round trips.
//  - What it costs: on a quiet link one probe and its answer every 5 s + rtt, that is 12
//    probes and 12 answers a minute (24 packets of 52 to 66 bytes, about 1.5 kB). Nothing
//    in the link process wakes for it: the link process's timer is armed by an exchange,
//    and fires once at most after the last.
//  - A lossy path, 10 % of packets lost each way: a probe fails (probe or answer lost) with
//    chance 1 - 0.9 x 0.9 = 0.19, and a false drop needs the 22 probes at 5..110 s all to
//    fail: 0.19^22 = 1.4e-16 per round of about 5 s, 720 rounds an hour: never, in practice.
//    (Retransmissions of a waiting request, 5 s apart at most, fare alike.)
//  - Where the system refuses an option, the link works without it: without
//    TCP_USER_TIMEOUT the 22 probes still drop a quiet link at 115 s, and a waiting
//    exchange still fails once the host has been silent for 115 s.
struct Liveness {
  std::chrono::seconds idle{5};                        // quiet time before the first probe
  std::chrono::seconds probe_every{5};                 // between probes
  int probes = 22;                                     // as many as fit before `unacknowledged`
  std::chrono::milliseconds unacknowledged{115'000};   // nothing back for this long: gone
  std::chrono::milliseconds longest_retry_gap{5'000};  // between retransmissions

  // How long a quiet link to a vanished host can live on, at most.
  std::chrono::seconds DeadPeerLimit() const { return idle + probe_every * probes; }
};

}  // namespace cli::link
