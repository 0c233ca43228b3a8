// The link process's side of liveness (liveness.h): the TCP options that make the link's
// socket probe its peer and give up on it as the figures say. It hands gRPC's channel
// arguments across, so only the link process's own code includes it; the console sees the
// figures alone. Defined in liveness.cc.
#pragma once

#include "internal/link/liveness.h"

namespace grpc {
class ChannelArguments;
}

namespace cli::link {

// Makes every connection of a channel built with `args` probe its peer as `liveness` says.
void ProbeDeadPeers(grpc::ChannelArguments& args, const Liveness& liveness);

}  // namespace cli::link
