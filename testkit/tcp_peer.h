// A loopback TCP peer that is not a gRPC daemon: it accepts connections and then either
// says nothing at all or answers with fixed bytes and hangs up.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/common/result.h"
#include "internal/common/unique_fd.h"

namespace cli::testkit {

class TcpPeer {
 public:
  // With `answer` empty the peer keeps each connection open and silent.
  static Result<std::unique_ptr<TcpPeer>> Start(std::string answer);
  ~TcpPeer();

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  TcpPeer(UniqueFd listener, int port, std::string answer);
  void serve();

  UniqueFd listener_;
  int port_;
  std::string answer_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::vector<UniqueFd> held_;
  std::thread thread_;
};

}  // namespace cli::testkit
