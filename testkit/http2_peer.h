// A daemon on a stack of its own, as far as one test needs: just enough HTTP/2 to answer
// the first request on a stream with `reply` (a serialised ServerMessage) and then end the
// stream with END_STREAM and no status at all, which no gRPC server library would do.
#pragma once

#include <atomic>
#include <string>

namespace cli::testkit {

// A TcpPeer conversation (see tcp_peer.h).
void AnswerOnceThenEndWithoutTrailers(int fd, const std::string& reply,
                                      const std::atomic<bool>& stopping);

}  // namespace cli::testkit
