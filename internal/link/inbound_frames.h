// What a daemon's side of an HTTP/2 connection says, read as far as gRPC 1.51 fails to
// report it: whether a stream has been ended, and whether a message carried a
// compressed-flag byte other than 0 or 1. gRPC drops such a message without a word and
// leaves the call waiting for ever (frame_data.cc's "Bad GRPC frame type" error is set and
// never delivered), so the link process looks at the bytes itself. Only the frames' nine-byte
// headers, DATA frames' padding and gRPC's five-byte message prefixes are read; everything
// else is gRPC's to parse and judge. One thread at a time uses an InboundFrames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cli::link {

class InboundFrames {
 public:
  // The next bytes the daemon sent on the connection, from its first byte on.
  void Take(std::string_view bytes);

  // A stream has been ended by the daemon: END_STREAM on its DATA or HEADERS.
  bool stream_ended() const { return stream_ended_; }
  // The first compressed-flag byte other than 0 or 1, if one came.
  std::optional<std::uint8_t> bad_flag() const { return bad_flag_; }

 private:
  void takeHeaderByte(std::uint8_t byte);
  void startFrame(const std::uint8_t* header);
  void takeData(std::string_view data);

  // Where the next byte falls.
  enum class Part { kFrameHeader, kPadLength, kData, kPadding, kOtherPayload };
  Part part_ = Part::kFrameHeader;
  std::uint8_t header_[9] = {};
  std::size_t header_bytes_ = 0;
  std::size_t left_ = 0;  // of the frame's current part
  std::size_t padding_ = 0;
  bool ends_stream_ = false;  // the frame being read carries END_STREAM

  // Within DATA: gRPC's message prefix (flag, then a 4-byte length), then the message.
  std::size_t prefix_bytes_ = 0;
  std::uint32_t message_length_ = 0;
  std::size_t message_left_ = 0;

  bool stream_ended_ = false;
  std::optional<std::uint8_t> bad_flag_;
};

}  // namespace cli::link
