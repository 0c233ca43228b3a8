#include "testkit/http2_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

namespace cli::testkit {
namespace {

constexpr std::uint8_t kData = 0, kHeaders = 1, kSettings = 4, kPing = 6;
constexpr std::uint8_t kAck = 0x1, kEndStream = 0x1, kEndHeaders = 0x4;
constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  std::string_view payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string out = {static_cast<char>(size >> 16),   static_cast<char>(size >> 8),
                     static_cast<char>(size),         static_cast<char>(type),
                     static_cast<char>(flags),        static_cast<char>(stream >> 24),
                     static_cast<char>(stream >> 16), static_cast<char>(stream >> 8),
                     static_cast<char>(stream)};
  return out.append(payload);
}

// ":status: 200" from the static table, then content-type as a literal with an indexed name.
const std::string kResponseHeaders = std::string("\x88\x5f\x10", 3) + "application/grpc";

std::string grpcMessage(const std::string& message) {
  const auto size = static_cast<std::uint32_t>(message.size());
  return std::string{0, static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                     static_cast<char>(size >> 8), static_cast<char>(size)} +
         message;
}

bool readExactly(int fd, std::string& into, std::size_t size, const std::atomic<bool>& stopping) {
  into.clear();
  while (into.size() < size) {
    pollfd ready{fd, POLLIN, 0};
    if (stopping) return false;
    if (::poll(&ready, 1, 20) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, size - into.size()));
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void send(int fd, const std::string& bytes) {
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

}  // namespace

void AnswerOnceThenEndWithoutTrailers(int fd, const std::string& reply,
                                      const std::atomic<bool>& stopping) {
  std::string bytes;
  if (!readExactly(fd, bytes, kClientPreface.size(), stopping)) return;
  send(fd, frame(kSettings, 0, 0, ""));
  int requests = 0;
  std::string header;
  while (readExactly(fd, header, 9, stopping)) {
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(header[i]); };
    const std::size_t size = (byte(0) << 16) | (byte(1) << 8) | byte(2);
    const std::uint32_t stream =
        ((byte(5) & 0x7fu) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8);
    if (!readExactly(fd, bytes, size, stopping)) return;
    if (byte(3) == kSettings && (byte(4) & kAck) == 0) send(fd, frame(kSettings, kAck, 0, ""));
    if (byte(3) == kPing && (byte(4) & kAck) == 0) send(fd, frame(kPing, kAck, 0, bytes));
    if (byte(3) != kData || size == 0) continue;
    if (++requests == 1) {
      send(fd, frame(kHeaders, kEndHeaders, stream, kResponseHeaders) +
                   frame(kData, 0, stream, grpcMessage(reply)));
    } else {
      send(fd, frame(kData, kEndStream, stream, ""));
    }
  }
}

}  // namespace cli::testkit
