// Notice a daemon host that vanished (power lost, cable pulled: no FIN, no RST) instead of
// waiting for its reply for ever. The link's TCP socket probes an idle peer and gives up
// on data left unacknowledged; a daemon that is alive but silent is still waited for,
// since its host answers the probes. TCP-level probes, unlike HTTP/2 pings, cannot make a
// server close the connection for pinging too often.
#pragma once

#include <algorithm>
#include <chrono>

namespace grpc {
class ChannelArguments;
}

namespace cli::link {

// How a connection probes its peer. The product always uses the defaults; tests of a
// vanishing host may shorten them.
//
// The defaults, in Linux's terms: after `idle` without a byte from the daemon, a probe
// goes out every `probe_every`; with TCP_USER_TIMEOUT set, the kernel drops the link once
// nothing has come back for `unacknowledged` (sent data unacknowledged, or probes
// unanswered), whatever the probe count says.
//  - A vanished host: idle, the probes at 30, 40, ..., 120 s go unanswered and the link
//    drops at 120 s; mid-command, the request stays unacknowledged and it drops at 120 s.
//    Within 2 minutes either way.
//  - An outage: idle, the link drops only 120 s after the last byte received, so an outage
//    of up to 120 s loses nothing. Mid-command, TCP retransmits at r, 3r, 7r, ... (doubling
//    from its timeout r, 0.2 s or more); the retry after the last one lost inside a 60 s
//    outage comes before 2 x 60 s + r, and the kernel gives up only at 120 s: a 60 s outage
//    loses nothing unless it also swallows a retry in its last r (0.2 s) before it ends.
//  - A lossy path, 10 % of packets lost each way: a probe fails (probe or answer lost)
//    with chance 1 - 0.9 x 0.9 = 0.19. A false drop needs the 9 probes at 30..110 s all to
//    fail: 0.19^9 = 3.2e-7 per idle round of about 30 s, 120 rounds an hour, so about
//    4e-5 an hour: once in some three years of idling on such a path.
struct Liveness {
  std::chrono::seconds idle{30};                      // quiet time before the first probe
  std::chrono::seconds probe_every{10};               // between probes
  int probes = 9;                                     // as many as fit before `unacknowledged`
  std::chrono::milliseconds unacknowledged{120'000};  // nothing back for this long: gone

  // How long a dead peer can go unnoticed, at most.
  std::chrono::seconds DeadPeerLimit() const {
    return std::max(idle + probe_every * probes,
                    std::chrono::duration_cast<std::chrono::seconds>(unacknowledged));
  }
};

// Makes every connection of a channel built with `args` probe its peer as `liveness` says.
void ProbeDeadPeers(grpc::ChannelArguments& args, const Liveness& liveness);

}  // namespace cli::link
