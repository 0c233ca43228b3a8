// Notice a daemon host that vanished (power lost, cable pulled: no FIN, no RST) instead of
// waiting for its reply for ever. The link's TCP socket probes an idle peer and gives up
// on data left unacknowledged; a daemon that is alive but silent is still waited for,
// since its host answers the probes. TCP-level probes, unlike HTTP/2 pings, cannot make a
// server close the connection for pinging too often.
#pragma once

#include <grpcpp/support/channel_arguments.h>

#include <chrono>

namespace cli::link {

// How long a dead peer can go unnoticed, at most (idle probing plus retries).
inline constexpr std::chrono::seconds kDeadPeerLimit{45};

// Makes every connection of a channel built with `args` probe its peer as above.
void ProbeDeadPeers(grpc::ChannelArguments& args);

}  // namespace cli::link
