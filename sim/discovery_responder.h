// The simulated daemon's discovery side: answers each "TALVEN_DISCOVER" datagram with
// "TALVEN|<address>" sent back to its source, or with raw replies set up for a test. It
// records every datagram it receives, so a test can prove that none was sent.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/common/result.h"
#include "internal/common/unique_fd.h"

namespace cli::sim {

struct ResponderOptions {
  std::string bind_address = "127.0.0.1";
  int port = 0;  // 0 picks a free port
  std::string advertised = "127.0.0.1:50051";
  // When not empty, these datagrams answer each request, in order, instead of the reply.
  std::vector<std::string> replies;
  // When not zero, each request is also answered by a stream of junk at this interval
  // until the responder stops.
  std::chrono::milliseconds junk_every{0};
};

class DiscoveryResponder {
 public:
  static Result<std::unique_ptr<DiscoveryResponder>> Start(ResponderOptions options);
  ~DiscoveryResponder();

  int port() const { return port_; }
  std::vector<std::string> Received() const;

 private:
  DiscoveryResponder(ResponderOptions options, UniqueFd socket, int port);
  void serve();

  const ResponderOptions options_;
  const UniqueFd socket_;
  const int port_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace cli::sim
