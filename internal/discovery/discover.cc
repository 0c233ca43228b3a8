/*
 * Sends one request datagram, then reads replies until one parses, the window closes or the
 * context is done. Discover sets a single deadline after the send and gives it to each
 * receiveBefore call, so replies that ParseReply turns down use up the window and do not renew it.
 * The address found is a view into a local buffer and is copied before returning. UniqueFd owns
 * the socket, so early returns close it too.
 */
#include "internal/discovery/discover.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <ctime>

#include "internal/common/os_error.h"
#include "internal/common/trim.h"
#include "internal/common/unique_fd.h"

namespace cli::discovery {
namespace {

using Clock = std::chrono::steady_clock;

// Takes both numbers in host order and swaps them here, so callers must not call htons or htonl
// first.
sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) {
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(port);
  socket_address.sin_addr.s_addr = htonl(address);
  return socket_address;
}

Result<UniqueFd> openBroadcastSocket() {
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return OsError("socket", "", errno);
  const int yes = 1;
  // Without this option the kernel refuses to send to a broadcast address.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes) != 0) {
    return OsError("setsockopt", "SO_BROADCAST", errno);
  }
  // Port 0 lets the kernel pick a free port, to which the replies come back.
  const sockaddr_in any = ipv4(INADDR_ANY, 0);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    return OsError("bind", "0.0.0.0:0", errno);
  }
  return socket;
}

// Receives one datagram, unless `deadline` passes first: then "discovery timeout".
Result<std::size_t> receiveBefore(const UniqueFd& socket, char* buffer,
                                  Clock::time_point deadline) {
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
      return Error("discovery timeout", ErrorKind::kDeadlineExceeded);
    // ppoll wants whole seconds and the rest in nanoseconds: 1.5 s left becomes {1, 500000000}.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{seconds.count(), std::chrono::nanoseconds(left - seconds).count()};
    pollfd readable{socket.get(), POLLIN, 0};
    const int ready = ::ppoll(&readable, 1, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) return OsError("poll", "", errno);
    // A timeout or a signal goes round again, and the check at the top decides whether time is
    // left.
    if (ready <= 0) continue;
    const ssize_t got = ::recv(socket.get(), buffer, kReplyBufferSize, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return OsError("recv", "", errno);
  }
}

}  // namespace

// The result points into `datagram` and is good for as long as those bytes are.
std::optional<std::string_view> ParseReply(std::string_view datagram) {
  const std::string_view text = TrimSpace(datagram);
  if (!text.starts_with(kReplyPrefix)) return std::nullopt;
  const std::string_view address = TrimSpace(text.substr(kReplyPrefix.size()));
  if (address.empty()) return std::nullopt;
  return address;
}

Result<std::string> Discover(const Context& ctx, std::int64_t port, const Options& options) {
  // A port outside the 16-bit range would silently wrap to another port.
  if (port < 1 || port > 65535) return Error("invalid discovery port " + std::to_string(port));
  Result<UniqueFd> socket = openBroadcastSocket();
  if (!socket.ok()) return socket.error();

  const sockaddr_in target = ipv4(options.target, static_cast<std::uint16_t>(port));
  if (::sendto(socket->get(), kRequest.data(), kRequest.size(), 0,
               reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
    return OsError("sendto", "", errno);
  }
  const Clock::time_point deadline = Clock::now() + options.window;

  char buffer[kReplyBufferSize];
  while (!ctx.Done()) {
    Result<std::size_t> got = receiveBefore(*socket, buffer, deadline);
    if (!got.ok()) return got.error();
    if (const auto address = ParseReply(std::string_view(buffer, *got))) {
      return std::string(*address);
    }
  }
  return ctx.Err();
}

}  // namespace cli::discovery
