#include "testkit/http2_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace cli::testkit::h2 {
namespace {

constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

void appendBigEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xff);
  }
}

// An HPACK string literal without Huffman coding (lengths below 127 only).
std::string literal(std::string_view text) {
  return static_cast<char>(text.size()) + std::string(text);
}

// A header field as a literal without indexing and with a literal name.
std::string field(std::string_view name, std::string_view value) {
  return '\0' + literal(name) + literal(value);
}

}  // namespace

std::string Frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  std::string_view payload) {
  std::string out;
  appendBigEndian(out, static_cast<std::uint32_t>(payload.size()), 3);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  appendBigEndian(out, stream & 0x7fffffffu, 4);
  return out.append(payload);
}

std::string ResponseHeaders(std::uint32_t stream) {
  // ":status: 200" from the static table, then content-type with an indexed name.
  const std::string block = std::string("\x88\x5f", 2) + literal("application/grpc");
  return Frame(kHeaders, kEndHeaders, stream, block);
}

std::string LengthPrefixed(std::string_view message) {
  std::string out(1, '\0');
  appendBigEndian(out, static_cast<std::uint32_t>(message.size()), 4);
  return out.append(message);
}

std::string Message(std::uint32_t stream, std::string_view message) {
  return Frame(kData, 0, stream, LengthPrefixed(message));
}

std::string Trailers(std::uint32_t stream, int status, std::string_view message) {
  std::string block = field("grpc-status", std::to_string(status));
  if (!message.empty()) block += field("grpc-message", message);
  return Frame(kHeaders, kEndHeaders | kEndStream, stream, block);
}

std::string EndWithoutTrailers(std::uint32_t stream) {
  return Frame(kData, kEndStream, stream, "");
}

std::string RstStream(std::uint32_t stream, std::uint32_t code) {
  std::string payload;
  appendBigEndian(payload, code, 4);
  return Frame(kRstStream, 0, stream, payload);
}

std::string GoAway(std::uint32_t last_stream, std::uint32_t code, std::string_view debug) {
  std::string payload;
  appendBigEndian(payload, last_stream, 4);
  appendBigEndian(payload, code, 4);
  return Frame(kGoAway, 0, 0, payload.append(debug));
}

bool Connection::Greet() {
  std::string preface;
  return readExactly(preface, kClientPreface.size()) && preface == kClientPreface &&
         Send(Frame(kSettings, 0, 0, ""));
}

std::optional<std::uint32_t> Connection::NextRequest() {
  std::string payload;
  while (const std::optional<Header> header = nextFrame(payload)) {
    if (header->type == kData && header->size > 0) return header->stream;
  }
  return std::nullopt;
}

bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void Connection::Drain() {
  std::string payload;
  while (nextFrame(payload)) {
  }
}

std::optional<Connection::Header> Connection::nextFrame(std::string& payload) {
  std::string bytes;
  if (!readExactly(bytes, 9)) return std::nullopt;
  const auto byte = [&](int i) { return static_cast<std::uint32_t>(std::uint8_t(bytes[i])); };
  const Header header{
      .size = (byte(0) << 16) | (byte(1) << 8) | byte(2),
      .type = static_cast<std::uint8_t>(byte(3)),
      .flags = static_cast<std::uint8_t>(byte(4)),
      .stream = ((byte(5) & 0x7f) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8)};
  if (!readExactly(payload, header.size)) return std::nullopt;
  const bool acknowledged = (header.flags & kAck) != 0;
  if (header.type == kSettings && !acknowledged) Send(Frame(kSettings, kAck, 0, ""));
  if (header.type == kPing && !acknowledged) Send(Frame(kPing, kAck, 0, payload));
  return header;
}

bool Connection::readExactly(std::string& into, std::size_t size) {
  into.clear();
  while (into.size() < size) {
    if (stopping_) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    char buffer[16384];
    const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, size - into.size()));
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void AnswerEveryRequest(Connection& connection, const std::string& reply) {
  bool headers_sent = false;
  while (const std::optional<std::uint32_t> stream = connection.NextRequest()) {
    std::string answer = headers_sent ? "" : ResponseHeaders(*stream);
    headers_sent = true;
    if (!connection.Send(answer + Message(*stream, reply))) return;
  }
}

void AnswerOnceThenEndWithoutTrailers(int fd, const std::string& reply,
                                      const std::atomic<bool>& stopping) {
  Connection connection(fd, stopping);
  if (!connection.Greet()) return;
  const std::optional<std::uint32_t> first = connection.NextRequest();
  if (!first || !connection.Send(ResponseHeaders(*first) + Message(*first, reply))) return;
  if (const std::optional<std::uint32_t> second = connection.NextRequest()) {
    connection.Send(EndWithoutTrailers(*second));
  }
  connection.Drain();
}

}  // namespace cli::testkit::h2
