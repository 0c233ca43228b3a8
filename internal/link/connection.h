// One gRPC connection to the daemon and, on it, the open Connect stream: the gRPC side of
// the receiver link, which runs in the link process (link_main.h). Messages cross it as
// the bytes they are on the wire: the console encodes the requests and decodes the
// replies. gRPC itself stays behind this header. One thread uses a Connection.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "internal/common/result.h"
#include "internal/link/liveness.h"

namespace cli::link {

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to `target` (as DialTarget gives it), waiting until the connection is ready
  // or `deadline` passes, then opens the Connect stream. A connection that fails is tried
  // again after a pause that grows from 100 ms to 1 s, so that a daemon that starts
  // listening mid-dial is reached within about a second, and a peer that accepts and then
  // fails every connection is sent at most eight in a five-second dial (the pauses, 0.1,
  // 0.2, 0.4, 0.8, then 1 s, take 4.5 s before the eighth). The connection probes its
  // peer as `liveness` says.
  static Result<std::unique_ptr<Connection>> Dial(const std::string& target,
                                                  Clock::time_point deadline,
                                                  const Liveness& liveness);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // One lock-step exchange: writes `request` (a ClientMessage's bytes), then reads the next
  // message, whatever it answers, and appends its bytes as they came to `reply`. Waits as
  // long as the daemon takes. After an error the Connection is spent.
  Result<std::monostate> Exchange(std::string_view request, std::string& reply);

 private:
  class Call;  // the channel, the call's context and the stream: gRPC's objects

  explicit Connection(std::unique_ptr<Call> call);

  std::unique_ptr<Call> call_;
};

}  // namespace cli::link
