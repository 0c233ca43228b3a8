// A simulated receiver daemon: serves ReceiverService on the address it is given, remembers the
// frequency, and can misbehave in the ways the console must survive. It records every
// message it receives, so a test can prove what was, or was not, sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/common/result.h"

// Declared, not included: a test that starts a daemon need not compile gRPC's headers.
namespace grpc {
class Server;
}  // namespace grpc

namespace cli::sim {

struct Behaviour {
  std::string hw = "sim-hw-1";
  std::string sw = "sim-sw-1";
  std::uint32_t frequency = 0;  // until the first set_frequency
  std::string error_reply;      // when not empty, every reply is an error with this message
  bool empty_replies = false;   // every reply carries no payload
  int end_stream_after = 0;     // end each stream with an OK status after N messages
  int silent_after = 0;         // each stream answers N messages, then never again
  // Called after each message is recorded, before it is answered, with the daemon-wide
  // count of messages and the message's log line.
  std::function<void(int received, const std::string& line)> on_message;
};

// When one Connect call began and, once it has, when it ended (the daemon's own clock is
// the test's steady clock: both run in one process).
struct StreamSpan {
  std::chrono::steady_clock::time_point opened;
  std::chrono::steady_clock::time_point closed{};  // the epoch while the call goes on
};

class SimDaemon {
 public:
  // Serves on `address`; port 0 picks a free port.
  static Result<std::unique_ptr<SimDaemon>> Start(const std::string& address, Behaviour behaviour);
  ~SimDaemon();

  int port() const { return port_; }
  // "127.0.0.1:PORT", the address to dial.
  std::string address() const;

  // Stops at once: open streams are cancelled, the port is released.
  void Stop();

  // One line per message received: "<request_id> av", "<request_id> set_frequency 1880",
  // "<request_id> get_frequency", or "<request_id> none".
  std::vector<std::string> Received() const;

  // Connect calls in progress.
  int OpenStreams() const;
  // Every Connect call so far, in the order they began.
  std::vector<StreamSpan> Streams() const;
  // Waits until `count` Connect calls have begun (a client may see its stream open before
  // the daemon does); then the first `count` of them, or fewer when `timeout` ran out.
  std::vector<StreamSpan> AwaitStreams(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  class Service;

  SimDaemon(std::unique_ptr<Service> service, std::unique_ptr<grpc::Server> server, int port);

  std::unique_ptr<Service> service_;
  std::unique_ptr<grpc::Server> server_;
  int port_;
};

}  // namespace cli::sim
