/*
 * Plays the server side of one HTTP/2 connection by hand: free functions build frames as byte
 * strings, and Connection reads the client's bytes and writes the replies. The preface has to be
 * consumed before any frame is parsed. After that fill appends bytes to input_, and takeFrame cuts
 * one whole frame off its front, answers SETTINGS and PING and hands it to noteWindows. SendData
 * spends the windows that noteWindows refills, so it reads while it waits for room. The scripted
 * conversations at the end build on this; those given a Connection expect its preface to have been
 * read.
 */
#include "testkit/http2_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace cli::testkit::h2 {
namespace {

constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

void appendBigEndian(std::string& out, std::uint32_t value, int bytes) {
  // Highest byte first: 300 in three bytes is 00 01 2c. Bits above the asked-for bytes are
  // dropped.
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xff);
  }
}

// An HPACK integer with an N-bit prefix, after the bits `first` puts in the first byte.
void appendPrefixedInteger(std::string& out, int prefix_bits, std::uint8_t first,
                           std::size_t value) {
  // With 7 bits the limit is 127: 16 fits in the one byte 0x10, while 300 becomes 0x7f and then
  // 173 in groups of seven bits, lowest first: 0xad 0x01.
  const std::size_t limit = (std::size_t{1} << prefix_bits) - 1;
  if (value < limit) {
    out += static_cast<char>(first | value);
    return;
  }
  // A full prefix says that more bytes follow, so a value equal to the limit still gets a zero
  // byte after it.
  out += static_cast<char>(first | limit);
  for (value -= limit; value >= 128; value >>= 7) out += static_cast<char>(0x80 | (value & 0x7f));
  out += static_cast<char>(value);
}

// An HPACK string literal without Huffman coding.
std::string literal(std::string_view text) {
  std::string out;
  // The top bit of the length byte is the Huffman flag; `first` as 0 leaves it clear.
  appendPrefixedInteger(out, 7, 0, text.size());
  return out.append(text);
}

// A header field as a literal without indexing and with a literal name.
std::string field(std::string_view name, std::string_view value) {
  return '\0' + literal(name) + literal(value);
}

}  // namespace

std::string Frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  std::string_view payload) {
  std::string out;
  // The length field has 24 bits, so a payload must stay below 16 MiB.
  appendBigEndian(out, static_cast<std::uint32_t>(payload.size()), 3);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  // The top bit of the stream field is reserved and goes out as zero.
  appendBigEndian(out, stream & 0x7fffffffu, 4);
  return out.append(payload);
}

// The block goes out as one frame with END_HEADERS, so `more` has to fit the frame size the client
// accepts.
std::string ResponseHeaders(std::uint32_t stream, const std::vector<Field>& more,
                            std::uint8_t flags) {
  // ":status: 200" from the static table, then content-type with an indexed name.
  std::string block = std::string("\x88\x5f", 2) + literal("application/grpc");
  for (const Field& more_field : more) block += field(more_field.name, more_field.value);
  return Frame(kHeaders, kEndHeaders | flags, stream, block);
}

std::string LengthPrefixed(std::string_view message, std::uint8_t flag) {
  // "hi" with flag 0 becomes 00 00 00 00 02 68 69.
  std::string out(1, static_cast<char>(flag));
  appendBigEndian(out, static_cast<std::uint32_t>(message.size()), 4);
  return out.append(message);
}

// The message is neither split nor charged to a Connection's windows, which suits small ones;
// SendData does both for large ones.
std::string Message(std::uint32_t stream, std::string_view message, std::uint8_t flag,
                    std::uint8_t frame_flags) {
  return Frame(kData, frame_flags, stream, LengthPrefixed(message, flag));
}

std::string Trailers(std::uint32_t stream, int status, std::string_view message) {
  // Field holds only views, so the digits need a named string that lives until the other overload
  // has copied them.
  const std::string status_text = std::to_string(status);
  if (message.empty()) return Trailers(stream, {{"grpc-status", status_text}});
  return Trailers(stream, {{"grpc-status", status_text}, {"grpc-message", message}});
}

std::string Trailers(std::uint32_t stream, const std::vector<Field>& fields) {
  std::string block;
  for (const Field& each : fields) block += field(each.name, each.value);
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
  // Stream 0, because a GOAWAY concerns the whole connection.
  return Frame(kGoAway, 0, 0, payload.append(debug));
}

bool Connection::ReadPreface() {
  // A read may bring only part of the 24 bytes, and fill also returns true when its 20 ms pass
  // with nothing, so this loops.
  while (input_.size() < kClientPreface.size()) {
    if (!fill(20)) return false;
  }
  if (!input_.starts_with(kClientPreface)) return false;
  // Bytes read past the preface stay, as the start of the first frame.
  input_.erase(0, kClientPreface.size());
  return true;
}

bool Connection::Greet() { return ReadPreface() && Send(Frame(kSettings, 0, 0, "")); }

std::optional<Connection::Header> Connection::NextFrame(std::string& payload) {
  for (;;) {
    // Frames already in input_ come before another read, so those that arrived with the client's
    // last bytes are still returned after it has gone.
    if (std::optional<Header> header = takeFrame(payload)) return header;
    if (!fill(20)) return std::nullopt;
  }
}

std::optional<std::uint32_t> Connection::NextRequest() {
  std::string payload;
  while (const std::optional<Header> header = NextFrame(payload)) {
    // An empty DATA frame, which may only end the client's side, is no request. A message split
    // over several DATA frames would count once for each.
    if (header->type == kData && header->size > 0) return header->stream;
  }
  return std::nullopt;
}

std::vector<std::uint32_t> Connection::ArrivedRequests(bool& gone) {
  // One read at most, without waiting; whole frames in input_ are still returned when this sets
  // `gone`, which a stop does too.
  gone = !fill(0);
  std::vector<std::uint32_t> requests;
  std::string payload;
  while (const std::optional<Header> header = takeFrame(payload)) {
    if (header->type == kData && header->size > 0) requests.push_back(header->stream);
  }
  return requests;
}

bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_) return false;
    pollfd ready{fd_, POLLOUT, 0};
    // The short wait lets the loop notice stopping_ even when the client has stopped reading.
    if (::poll(&ready, 1, 20) <= 0) continue;
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would kill
    // the test; MSG_DONTWAIT keeps a large write from blocking past the stop flag.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EAGAIN) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool Connection::SendData(std::uint32_t stream, std::string_view bytes) {
  constexpr std::int64_t kLargestFrame = 16384;
  while (!bytes.empty()) {
    // From fresh windows of 65535, 100000 bytes go out as three frames of 16384 and one of 16383;
    // the other 34465 wait for a WINDOW_UPDATE.
    const std::int64_t room = std::min({connection_window_, stream_window_, kLargestFrame});
    if (room <= 0) {
      if (!fill(20)) return false;
      std::string payload;
      // Taken only for their effect on the windows: the frames are dropped, so a request that
      // arrives here is not reported later.
      while (takeFrame(payload)) {
      }
      continue;
    }
    const auto size = std::min(bytes.size(), static_cast<std::size_t>(room));
    if (!Send(Frame(kData, 0, stream, bytes.substr(0, size)))) return false;
    // DATA counts against both windows, by its payload alone and not the nine header bytes.
    connection_window_ -= static_cast<std::int64_t>(size);
    stream_window_ -= static_cast<std::int64_t>(size);
    bytes.remove_prefix(size);
  }
  return true;
}

// Closing a socket with unread input can reset the connection and cost the client the last reply,
// so the input is read to its end.
void Connection::Drain() {
  std::string payload;
  while (NextFrame(payload)) {
  }
}

bool Connection::fill(int timeout_ms) {
  if (gone_ || stopping_) return false;
  pollfd ready{fd_, POLLIN, 0};
  // A timeout is also true: the result says that the client is still there, not that bytes came.
  if (::poll(&ready, 1, timeout_ms) <= 0) return true;
  char buffer[65536];
  const ssize_t got = ::read(fd_, buffer, sizeof buffer);
  if (got <= 0) {
    gone_ = true;
    return false;
  }
  input_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

std::optional<Connection::Header> Connection::takeFrame(std::string& payload) {
  if (input_.size() < 9) return std::nullopt;
  // Through uint8_t, so that a byte such as 0xff counts as 255 and not as -1 where char is signed.
  const auto byte = [&](int i) { return static_cast<std::uint32_t>(std::uint8_t(input_[i])); };
  const Header header{
      .size = (byte(0) << 16) | (byte(1) << 8) | byte(2),
      .type = static_cast<std::uint8_t>(byte(3)),
      .flags = static_cast<std::uint8_t>(byte(4)),
      .stream = ((byte(5) & 0x7f) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8)};
  // An incomplete frame stays in input_ untouched; its header is parsed again once more bytes are
  // in.
  if (input_.size() < 9 + header.size) return std::nullopt;
  payload.assign(input_, 9, header.size);
  input_.erase(0, 9 + header.size);
  // Answering an acknowledgement would start an endless exchange. The bit is also END_STREAM on
  // DATA and HEADERS, hence the type checks beside it.
  const bool acknowledged = (header.flags & kAck) != 0;
  if (header.type == kSettings && !acknowledged) Send(Frame(kSettings, kAck, 0, ""));
  if (header.type == kPing && !acknowledged) Send(Frame(kPing, kAck, 0, payload));
  noteWindows(header, payload);
  return header;
}

void Connection::noteWindows(const Header& header, std::string_view payload) {
  // Reads four bytes unchecked; both callers test the payload's size first.
  const auto number = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) value = (value << 8) | std::uint8_t(payload[i]);
    return value;
  };
  if (header.type == kWindowUpdate && payload.size() == 4) {
    (header.stream == 0 ? connection_window_ : stream_window_) += number(0) & 0x7fffffffu;
  }
  constexpr std::uint16_t kInitialWindowSize = 4;
  if (header.type == kSettings && (header.flags & kAck) == 0) {
    // Each setting takes six bytes: a two-byte id, then a four-byte value.
    for (std::size_t at = 0; at + 6 <= payload.size(); at += 6) {
      const auto id = static_cast<std::uint16_t>((std::uint8_t(payload[at]) << 8) |
                                                 std::uint8_t(payload[at + 1]));
      if (id != kInitialWindowSize) continue;
      const std::int64_t value = number(at + 2);
      // A new initial size moves the open stream's window by the difference: with 5535 left of
      // 65535, a change to 16384 gives -43616. Below zero is legal, and SendData then waits.
      stream_window_ += value - initial_stream_window_;
      initial_stream_window_ = value;
    }
  }
  // HEADERS from the client open a new stream, whose window starts afresh.
  if (header.type == kHeaders && header.stream != 0) stream_window_ = initial_stream_window_;
}

void AnswerEveryRequest(Connection& connection, const std::string& reply) {
  // SendData adds no prefix and may cut anywhere, so the prefix is put on once, before the split.
  const std::string message = LengthPrefixed(reply);
  bool headers_sent = false;
  while (const std::optional<std::uint32_t> stream = connection.NextRequest()) {
    // The requests share one stream, which takes its response headers only once.
    if (!headers_sent && !connection.Send(ResponseHeaders(*stream))) return;
    headers_sent = true;
    if (!connection.SendData(*stream, message)) return;
  }
}

void AnswerOnceThenEndWithoutTrailers(int fd, const std::string& reply,
                                      const std::atomic<bool>& stopping) {
  // Connection does not close `fd`; that stays with the caller.
  Connection connection(fd, stopping);
  if (!connection.Greet()) return;
  const std::optional<std::uint32_t> first = connection.NextRequest();
  if (!first || !connection.Send(ResponseHeaders(*first) + Message(*first, reply))) return;
  if (const std::optional<std::uint32_t> second = connection.NextRequest()) {
    connection.Send(EndWithoutTrailers(*second));
  }
  connection.Drain();
}

void DeclareAHugeMessage(Connection& connection) {
  const std::optional<std::uint32_t> stream = connection.NextRequest();
  if (!stream || !connection.Send(ResponseHeaders(*stream))) return;
  // The explicit length keeps the leading zero byte, at which a plain C string would end.
  if (!connection.SendData(*stream, std::string_view("\0\xff\xff\xff\xff", 5))) return;
  const std::string zeros(1 << 20, '\0');
  while (connection.SendData(*stream, zeros)) {
  }
}

void SendAHugeHeader(Connection& connection, std::size_t size, std::size_t bytes_per_second) {
  const std::optional<std::uint32_t> stream = connection.NextRequest();
  if (!stream) return;
  // ":status: 200", then a literal field "x-big" whose value's length is `size`.
  std::string block = std::string("\x88\x00", 2) + literal("x-big");
  // Only the value's length goes in here; its bytes follow in the CONTINUATION frames.
  appendPrefixedInteger(block, 7, 0, size);
  // Without END_HEADERS the block stays open, and no other frame may come before it is complete.
  if (!connection.Send(Frame(kHeaders, 0, *stream, block))) return;
  // A trickle comes in pieces of 1 KiB, as a slow peer's bytes would.
  const std::size_t kChunk = bytes_per_second == 0 ? 16384 : 1024;
  const std::string chunk(kChunk, 'x');
  // At 10240 bytes per second each piece of 1024 is followed by 100000 microseconds; the test for
  // 0 also avoids a division by zero.
  const auto pause =
      std::chrono::microseconds(bytes_per_second == 0 ? 0 : 1'000'000 * kChunk / bytes_per_second);
  for (std::size_t sent = 0; sent < size; sent += kChunk) {
    const std::size_t now = std::min(kChunk, size - sent);
    // The last piece carries END_HEADERS, so `size` must be at least 1. 40000 bytes at full speed
    // go as 16384, 16384 and 7232.
    const bool last = sent + now == size;
    if (!connection.Send(Frame(kContinuation, last ? kEndHeaders : 0, *stream,
                               std::string_view(chunk).substr(0, now)))) {
      return;
    }
    std::this_thread::sleep_for(pause);
  }
  if (connection.Send(Message(*stream, "") + Trailers(*stream, 0))) connection.Drain();
}

void AnswerAmidAFlood(Connection& connection, const std::string& reply, const std::string& junk) {
  // Batches repeat `junk` whole, so it has to be complete frames and must not be empty, or the
  // filling loop would never end.
  std::string batch;
  while (batch.size() < 65536) batch += junk;
  bool headers_sent = false;
  for (bool gone = false; !gone;) {
    for (const std::uint32_t stream : connection.ArrivedRequests(gone)) {
      std::string answer = headers_sent ? "" : ResponseHeaders(stream);
      headers_sent = true;
      if (!connection.Send(answer + Message(stream, reply))) return;
    }
    // A batch is written whole before the next look at the input, so answers fall between batches
    // and never inside a frame.
    if (!connection.Send(batch)) return;
  }
}

}  // namespace cli::testkit::h2
