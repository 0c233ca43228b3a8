/*
 * Listens on a loopback port and serves connections one at a time on a thread of its own. The
 * socket is listening before that thread starts, so a client can connect as soon as Start returns.
 * The destructor sets stopping_ and joins; the accept loop polls for 20 ms at a time to see the
 * flag, but a running conversation has to return first.
 */
#include "testkit/tcp_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "internal/common/os_error.h"

namespace cli::testkit {

Result<std::unique_ptr<TcpPeer>> TcpPeer::Start(std::string answer) {
  // An empty function tests false in serve, which then holds the connection.
  if (answer.empty()) return Start(Conversation());
  return Start([answer](int fd, const std::atomic<bool>& /*stopping*/) {
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  });
}

Result<std::unique_ptr<TcpPeer>> TcpPeer::Start(Conversation converse) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return OsError("socket", "", errno);
  // The port stays 0, so the kernel picks a free one and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener.get(), 16) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return OsError("listen", "127.0.0.1", errno);
  }
  return std::unique_ptr<TcpPeer>(
      new TcpPeer(std::move(listener), ntohs(address.sin_port), std::move(converse)));
}

TcpPeer::TcpPeer(UniqueFd listener, int port, Conversation converse)
    : listener_(std::move(listener)), port_(port), converse_(std::move(converse)) {
  thread_ = std::thread([this] { serve(); });
}

TcpPeer::~TcpPeer() {
  stopping_ = true;
  thread_.join();
}

void TcpPeer::serve() {
  while (!stopping_) {
    pollfd ready{listener_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) continue;
    ++accepted_;
    if (converse_) {
      converse_(connection.get(), stopping_);
    } else {
      // Kept in held_ so that the connection outlives this pass of the loop.
      held_.push_back(std::move(connection));
    }
  }
}

}  // namespace cli::testkit
