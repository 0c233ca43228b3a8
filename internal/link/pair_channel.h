// What the console and its link process say to each other over their socket pair: frames
// of a kind byte, a payload length (4 bytes, little-endian) and the payload. A request and
// a reply cross as the protocol's message bytes, encoded once by the console and once by
// the daemon; only the rare set-up and failure frames carry a message of link_process.proto.
// One thread at a time uses a PairChannel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/common/context.h"

namespace cli::link {

enum class FrameKind : std::uint8_t {
  kDial = 1,     // console to link: a process::Dial
  kRequest = 2,  // console to link: a receiver.v1.ClientMessage
  kReady = 3,    // link to console: dialled, the stream open
  kReply = 4,    // link to console: a receiver.v1.ServerMessage
  kFailure = 5,  // link to console: a process::Failure; the link then ends
};

struct Frame {
  FrameKind kind;
  std::string_view payload;  // valid until the next Receive
};

class PairChannel {
 public:
  // A frame's payload may be no longer: a reply gRPC accepts is at most 4 MiB.
  static constexpr std::size_t kLongestPayload = std::size_t{8} << 20;

  explicit PairChannel(int fd) : fd_(fd) {}

  // False once the other side has gone.
  bool Send(FrameKind kind, std::string_view payload);
  // The payload is written by `fill`, given a string to append it to: no copy of it is made.
  template <typename Fill>
  bool SendBuilt(FrameKind kind, Fill fill) {
    fill(StartFrame());
    return SendFrame(kind);
  }
  // The same in two steps: the payload is appended to what StartFrame gives, then
  // SendFrame sends it (or a frame started afresh replaces it).
  std::string& StartFrame() {
    outgoing_.assign(kHeaderSize, '\0');
    return outgoing_;
  }
  bool SendFrame(FrameKind kind);

  // The next frame, waiting for it until `deadline` passes if one is given; std::nullopt
  // once the other side has gone, has sent something that is no frame, or the deadline has
  // passed.
  std::optional<Frame> Receive(std::optional<Context::Clock::time_point> deadline = {});

 private:
  static constexpr std::size_t kHeaderSize = 5;

  // Moves what has not been taken to the front, with room for a frame of `frame_size`
  // bytes and a read's worth at least.
  void makeRoom(std::size_t frame_size);
  // Reads what has come, waiting until `deadline` when one is given; false once the other
  // side has gone or the deadline has passed.
  bool fill(std::optional<Context::Clock::time_point> deadline);

  int fd_;
  std::string outgoing_;  // reused for every frame sent
  // What has come: taken up to `begin_`, not yet taken up to `end_`.
  std::unique_ptr<char[]> incoming_;
  std::size_t capacity_ = 0, begin_ = 0, end_ = 0;
};

}  // namespace cli::link
