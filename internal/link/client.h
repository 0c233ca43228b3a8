// The receiver link: one plaintext gRPC connection to the daemon and, on it, one open
// Connect stream that carries every exchange until the link is closed. Its gRPC side runs
// in a link process of its own (link_process.h, link_main.h), bounded in memory and
// processor time; its users see only the protocol's messages. One thread uses a Client.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "internal/common/context.h"
#include "internal/common/result.h"
#include "internal/link/link_process.h"
#include "internal/link/liveness.h"
#include "internal/link/pb/receiver.pb.h"

namespace cli::link {

using receiver::v1::ClientMessage;
using receiver::v1::ServerMessage;

class Client {
 public:
  // Connects to `address` ("host:port"; see DialTarget for what gRPC is given), waiting until
  // the connection is ready or `ctx`'s deadline passes, then opens the Connect stream. The
  // stream lives on a call owned by the link process, so `ctx` may end as soon as Dial
  // returns. The connection probes its peer as `liveness` says.
  static Result<std::unique_ptr<Client>> Dial(const Context& ctx, const std::string& address,
                                              const Liveness& liveness = {});

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // One lock-step exchange: writes `request`, then reads the next message, whatever it
  // answers. Waits as long as the daemon takes. The reply stays valid until the next Send.
  // After an error the Client is spent.
  Result<const ServerMessage*> Send(const ClientMessage& request);

  // Ends the call and the connection. Safe in any state, and more than once.
  void Close();

 private:
  Client(std::unique_ptr<LinkProcess> process, std::chrono::milliseconds cpu_budget);

  std::unique_ptr<LinkProcess> process_;
  std::chrono::milliseconds cpu_budget_;  // the link process's, between answers
  ServerMessage reply_;                   // one message for every reply, reused
};

}  // namespace cli::link
