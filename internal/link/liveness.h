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
// The defaults, in Linux's terms. Once `idle` passes without a byte from the daemon, a
// keepalive probe goes out every `probe_every`. With TCP_USER_TIMEOUT set, the kernel drops
// the link when nothing has come back for `unacknowledged`: on a quiet link, at the first
// probe time 115 s after the last byte received (probes at 5, 10, ..., 110 s); with a
// request unacknowledged, 115 s after the request was first sent. Retransmissions of that
// request come at growing intervals of at most `longest_retry_gap` (TCP_RTO_MAX_MS, Linux
// 6.15 and later). Below, rtt is the round trip, taken to be under 5 s.
//  - Any outage of up to 100 s loses nothing, wherever it falls:
//     - on a quiet link, or while a request that has arrived waits for its reply (nothing
//       is unacknowledged then): the probes are answered every 5 s + rtt, so the outage
//       begins at most 5 s + rtt after the last byte received, and the probe at 110 s is
//       the last that can save the link: an outage of up to 110 - 5 - rtt = 105 s - rtt
//       is survived;
//     - with a request sent into the outage: it is retried at most 5 s apart, so the retry
//       after the outage's end comes within 5 s; the link lasts 115 s from the sending:
//       an outage of up to 115 - 5 - rtt = 110 s - rtt is survived. (Before Linux 6.15 the
//       retries back off without a cap, doubling from 0.2 s or more: the retry after an
//       outage of D seconds comes within 2D + 0.2 s, so only outages up to 57 s are
//       survived there.)
//  - A command sent to a host that has vanished gets its error 115 s after it was sent:
//    its request is never acknowledged. (If the request arrived and the host vanished
//    before the reply, the probes find it: 115 s after the request's acknowledgement.)
//  - An idle link to a vanished host is gone 115 s at most after the host went (it answered
//    nothing after its last byte), and the next command then fails at once and reconnects.
//    A command typed before that moment fails when the link goes (Linux 6.18 measured: a
//    command typed 100 s after the host went failed 15.5 s later), and 115 s after it was
//    sent at the latest, on kernels that count from the sending.
//  - What it costs: on a quiet link one probe and its answer every 5 s + rtt, that is 12
//    probes and 12 answers a minute (24 packets of 52 to 66 bytes, about 1.5 kB).
//  - A lossy path, 10 % of packets lost each way: a probe fails (probe or answer lost) with
//    chance 1 - 0.9 x 0.9 = 0.19, and a false drop needs the 22 probes at 5..110 s all to
//    fail: 0.19^22 = 1.4e-16 per round of about 5 s, 720 rounds an hour: never, in practice.
//  - Where the system refuses an option, the link works without it: without
//    TCP_USER_TIMEOUT the 22 probes still drop a quiet link at 115 s, and an
//    unacknowledged request is given up by the system's own retry limit
//    (net.ipv4.tcp_retries2).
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
