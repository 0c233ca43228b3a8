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
#include <vector>

namespace cli::testkit::h2 {

// Frame types and flags, as HTTP/2 numbers them.
inline constexpr std::uint8_t kData = 0, kHeaders = 1, kPriority = 2, kRstStream = 3, kSettings = 4,
                              kPing = 6, kGoAway = 7, kWindowUpdate = 8, kContinuation = 9;
inline constexpr std::uint8_t kAck = 0x1, kEndStream = 0x1, kEndHeaders = 0x4;

// One frame: its nine-byte header, then `payload`.
std::string Frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  std::string_view payload);

// A header field as the peer sends it (a literal, never indexed).
struct Field {
  std::string_view name, value;
};
// The response's headers: ":status: 200", "content-type: application/grpc", then `more`;
// with `flags` kEndStream they are a trailers-only response.
std::string ResponseHeaders(std::uint32_t stream, const std::vector<Field>& more = {},
                            std::uint8_t flags = 0);
// `message` with gRPC's five-byte prefix: the compressed-flag byte `flag`, then its length.
std::string LengthPrefixed(std::string_view message, std::uint8_t flag = 0);
// One DATA frame carrying `message`, length-prefixed.
std::string Message(std::uint32_t stream, std::string_view message, std::uint8_t flag = 0,
                    std::uint8_t frame_flags = 0);
// The trailers that end a call: "grpc-status" and, when not empty, "grpc-message".
std::string Trailers(std::uint32_t stream, int status, std::string_view message = "");
// Trailers of exactly `fields`, in order, repeated names and all.
std::string Trailers(std::uint32_t stream, const std::vector<Field>& fields);
// An empty DATA frame with END_STREAM: the stream ends with no status at all.
std::string EndWithoutTrailers(std::uint32_t stream);
std::string RstStream(std::uint32_t stream, std::uint32_t code);
std::string GoAway(std::uint32_t last_stream, std::uint32_t code, std::string_view debug = "");

// One client connection, served frame by frame on the caller's thread. Every read gives up
// once `stopping` is set; SETTINGS and PING frames are acknowledged as they arrive, and the
// client's flow-control windows are kept, so that DATA can be sent as fast as they allow.
class Connection {
 public:
  struct Header {
    std::size_t size;
    std::uint8_t type, flags;
    std::uint32_t stream;
  };

  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // Reads the client's preface; false if the client went away first or sent another.
  bool ReadPreface();
  // Reads the client's preface and sends an empty SETTINGS frame; false if the client
  // went away first.
  bool Greet();
  // The next frame, waiting for it; std::nullopt once the client has gone (or the peer
  // stops).
  std::optional<Header> NextFrame(std::string& payload);
  // Reads frames until one carries a request message; its stream, or std::nullopt once the
  // client has gone.
  std::optional<std::uint32_t> NextRequest();
  // Takes the frames that have already arrived, without waiting; the streams of the
  // request messages among them. `gone` is set once the client has gone.
  std::vector<std::uint32_t> ArrivedRequests(bool& gone);
  // Writes `bytes` as they are; false once the client no longer reads.
  bool Send(std::string_view bytes);
  // Sends `bytes` as DATA frames on `stream`, each once the client's windows have room;
  // false once the client has gone.
  bool SendData(std::uint32_t stream, std::string_view bytes);
  // Reads, acknowledging as above, until the client closes the connection.
  void Drain();

 private:
  // Reads what has arrived, waiting up to `timeout_ms` for something; false once the
  // client has gone.
  bool fill(int timeout_ms);
  // A whole frame from what has arrived, acted on as the class comment says.
  std::optional<Header> takeFrame(std::string& payload);
  void noteWindows(const Header& header, std::string_view payload);

  int fd_;
  const std::atomic<bool>& stopping_;
  std::string input_;  // arrived, not yet taken
  bool gone_ = false;
  std::int64_t connection_window_ = 65535;
  std::int64_t initial_stream_window_ = 65535;
  std::int64_t stream_window_ = 65535;  // of the one stream a console opens at a time
};

// Serves the Connect call as a daemon would, answering every request with `reply` (a
// serialised ServerMessage, of any size: it goes in as many DATA frames as the client's
// windows allow), until the client goes.
void AnswerEveryRequest(Connection& connection, const std::string& reply);

// Answers the first request with `reply`, then ends the stream at the next one with
// END_STREAM and no status at all.
void AnswerOnceThenEndWithoutTrailers(int fd, const std::string& reply,
                                      const std::atomic<bool>& stopping);

// Answers the first request with a message whose prefix declares 4 GiB, then sends its
// bytes as fast as the client's windows allow, until the client goes.
void DeclareAHugeMessage(Connection& connection);

// Answers the first request with headers whose one value is `size` bytes long, sent at
// `bytes_per_second` (0: as fast as the client reads) in CONTINUATION frames (of 1 KiB when
// trickled), then ends the stream with a status; until the client goes.
void SendAHugeHeader(Connection& connection, std::size_t size, std::size_t bytes_per_second);

// Answers every request with `reply` while sending, in between and as fast as the client
// reads, frames the client must read and then ignore: `junk` over and over.
void AnswerAmidAFlood(Connection& connection, const std::string& reply, const std::string& junk);

}  // namespace cli::testkit::h2
