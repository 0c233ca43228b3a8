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
struct Liveness {
  std::chrono::seconds idle{20};        // quiet time before the first probe
  std::chrono::seconds probe_every{5};  // between unanswered probes
  int probes = 5;                       // unanswered probes before the peer counts as gone
  std::chrono::milliseconds unacknowledged{40'000};  // longest wait for sent data's ACK

  // How long a dead peer can go unnoticed, at most (idle probing plus retries, or the
  // wait for an acknowledgement).
  std::chrono::seconds DeadPeerLimit() const {
    return std::max(idle + probe_every * probes,
                    std::chrono::duration_cast<std::chrono::seconds>(unacknowledged));
  }
};

// Makes every connection of a channel built with `args` probe its peer as `liveness` says.
void ProbeDeadPeers(grpc::ChannelArguments& args, const Liveness& liveness);

}  // namespace cli::link
