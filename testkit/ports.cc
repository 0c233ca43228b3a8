#include "testkit/ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "internal/common/os_error.h"

namespace cli::testkit {
namespace {

constexpr int kCandidates = 4000;

// The lowest port the kernel hands out to outgoing connections.
int ephemeralFloor() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768;
  range >> low;
  return low;
}

// Claims `port` among test processes: binds the abstract unix name "cli-testkit-port-N".
UniqueFd claim(int port) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays NUL: an abstract name, never a file.
  const int length =
      std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "cli-testkit-port-%d", port);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0) return UniqueFd();
  return fd;
}

// Whether nothing listens on, or is bound to, loopback `port` (a closed connection's
// TIME_WAIT does not count: daemons bind with SO_REUSEADDR).
bool tcpPortIsFree(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

Result<ReservedPort> ReservedPort::Take() {
  const int floor = ephemeralFloor();
  const int first = floor - kCandidates;
  // Processes start their search at different places, so they rarely meet.
  const int start = static_cast<int>(::getpid()) % kCandidates;
  for (int i = 0; i < kCandidates; ++i) {
    const int port = first + (start + i) % kCandidates;
    if (port < 1024) continue;
    UniqueFd held = claim(port);
    if (held.valid() && tcpPortIsFree(port)) return ReservedPort(std::move(held), port);
  }
  return Error("no loopback port below " + std::to_string(floor) + " is free");
}

std::string ReservedPort::address() const { return "127.0.0.1:" + std::to_string(number_); }

}  // namespace cli::testkit
