// A loopback TCP peer that is not a gRPC daemon: it accepts connections and then either
// says nothing at all, answers with fixed bytes and hangs up, or holds a conversation of
// the test's own.
#pragma once

#include <atomic>
#include <functional>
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
  // Each accepted connection is handed to `converse`, on the peer's thread; it should
  // return once `stopping` is set.
  using Conversation = std::function<void(int fd, const std::atomic<bool>& stopping)>;
  static Result<std::unique_ptr<TcpPeer>> Start(Conversation converse);
  ~TcpPeer();

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  TcpPeer(UniqueFd listener, int port, Conversation converse);
  void serve();

  UniqueFd listener_;
  int port_;
  Conversation converse_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::vector<UniqueFd> held_;
  std::thread thread_;
};

}  // namespace cli::testkit
