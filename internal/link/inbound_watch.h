// The daemon's bytes as gRPC reads them from the link's connection, looked at on the way
// (inbound_frames.h says what for). gRPC reads its sockets with recvmsg(), which this part
// defines for the whole program: it reads as the system's would, and passes each read of
// the watched connection through an InboundFrames. A read that brings a message gRPC would
// drop in silence fails instead, as a broken connection does, so that the call ends at once.
// Only the link process watches a connection, one at a time; the calls below may come
// from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace cli::link {

// Watches what is read from `fd` from now on (its first byte is the first the daemon sent),
// and forgets the connection watched before.
void WatchInbound(int fd);

// The descriptor of the connection watched, or -1 before the first. Safe in a signal
// handler.
int WatchedConnection();

struct Inbound {
  bool stream_ended = false;             // the daemon has ended its stream
  std::optional<std::uint8_t> bad_flag;  // a message flagged neither 0 nor 1 came
};

// What the watched connection has brought: what gRPC has read, and what waits unread in
// the socket as well.
Inbound InboundSoFar();

}  // namespace cli::link
