// A daemon on a stack of its own: just enough HTTP/2, written frame by frame, to answer the
// console the ways no gRPC server library would (two replies to one request, a stream
// ended without a status, a reset, a GOAWAY, a message that cannot be decoded, ...).
// Headers go out as HPACK literals, so no header table is ever kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli::testkit::h2 {

// Frame types and flags, as HTTP/2 numbers them.
inline constexpr std::uint8_t kData = 0, kHeaders = 1, kPriority = 2, kRstStream = 3, kSettings = 4,
                              kPing = 6, kGoAway = 7, kWindowUpdate = 8, kContinuation = 9;
inline constexpr std::uint8_t kAck = 0x1, kEndStream = 0x1, kEndHeaders = 0x4;

// One frame: its nine-byte header, then `payload`.
std::string Frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  std::string_view payload);
// The response's headers: ":status: 200" and "content-type: application/grpc".
std::string ResponseHeaders(std::uint32_t stream);
// `message` with gRPC's five-byte prefix (not compressed, its length).
std::string LengthPrefixed(std::string_view message);
// One DATA frame carrying `message`, length-prefixed.
std::string Message(std::uint32_t stream, std::string_view message);
// The trailers that end a call: "grpc-status" and, when not empty, "grpc-message".
std::string Trailers(std::uint32_t stream, int status, std::string_view message = "");
// An empty DATA frame with END_STREAM: the stream ends with no status at all.
std::string EndWithoutTrailers(std::uint32_t stream);
std::string RstStream(std::uint32_t stream, std::uint32_t code);
std::string GoAway(std::uint32_t last_stream, std::uint32_t code, std::string_view debug = "");

// One client connection, served frame by frame on the caller's thread. Every read gives up
// once `stopping` is set, and SETTINGS and PING frames are acknowledged as they arrive.
class Connection {
 public:
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // Reads the client's preface and sends an empty SETTINGS frame; false if the client
  // went away first.
  bool Greet();
  // Reads frames until one carries a request message; its stream, or std::nullopt once the
  // client has gone (or the peer stops).
  std::optional<std::uint32_t> NextRequest();
  // Writes `bytes` as they are; false once the client no longer reads.
  bool Send(std::string_view bytes);
  // Reads, acknowledging as above, until the client closes the connection.
  void Drain();

 private:
  struct Header {
    std::size_t size;
    std::uint8_t type, flags;
    std::uint32_t stream;
  };

  std::optional<Header> nextFrame(std::string& payload);
  bool readExactly(std::string& into, std::size_t size);

  int fd_;
  const std::atomic<bool>& stopping_;
};

// Serves the Connect call as a daemon would, answering every request with `reply` (a
// serialised ServerMessage), until the client goes.
void AnswerEveryRequest(Connection& connection, const std::string& reply);

// Answers the first request with `reply`, then ends the stream at the next one with
// END_STREAM and no status at all.
void AnswerOnceThenEndWithoutTrailers(int fd, const std::string& reply,
                                      const std::atomic<bool>& stopping);

}  // namespace cli::testkit::h2
