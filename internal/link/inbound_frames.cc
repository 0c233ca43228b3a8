/*
 * Reads HTTP/2 frames as a state machine that can stop and resume at any byte. Take moves part_
 * from frame header through pad length, data and padding to the next header, while left_ counts
 * what remains of the current part. takeData keeps its own state across DATA frames, so a gRPC
 * message may span several. Stream identifiers are not looked at.
 */
#include "internal/link/inbound_frames.h"

#include <algorithm>

namespace cli::link {
namespace {

// As HTTP/2 numbers them.
constexpr std::uint8_t kData = 0, kHeaders = 1;
constexpr std::uint8_t kEndStream = 0x1, kPadded = 0x8;

}  // namespace

void InboundFrames::Take(std::string_view bytes) {
  while (!bytes.empty()) {
    if (part_ == Part::kFrameHeader && header_bytes_ == 0 && bytes.size() >= sizeof header_) {
      startFrame(reinterpret_cast<const std::uint8_t*>(bytes.data()));  // the header whole
      bytes.remove_prefix(sizeof header_);
    } else if (part_ == Part::kFrameHeader || part_ == Part::kPadLength) {
      takeHeaderByte(static_cast<std::uint8_t>(bytes.front()));
      bytes.remove_prefix(1);
    } else {
      const std::size_t taken = std::min(left_, bytes.size());
      if (part_ == Part::kData) takeData(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      left_ -= taken;
    }
    // Data can be empty with padding still to come, so left_ at 0 does not yet mean that the frame
    // is over.
    if (part_ == Part::kFrameHeader || left_ > 0) continue;
    // The frame's current part is over.
    if (part_ == Part::kData && padding_ > 0) {
      part_ = Part::kPadding;
      left_ = padding_;
      padding_ = 0;
      continue;
    }
    if (ends_stream_) stream_ended_ = true;
    part_ = Part::kFrameHeader;
  }
}

void InboundFrames::takeHeaderByte(std::uint8_t byte) {
  if (part_ == Part::kPadLength) {
    // A pad length beyond the frame is gRPC's to refuse; the frame is then skipped whole.
    --left_;
    padding_ = byte;
    // The pad length byte is part of the frame's length: for length 11 and padding 3, left_ falls
    // to 10, then to 7 for the data.
    part_ = padding_ <= left_ ? Part::kData : Part::kOtherPayload;
    if (part_ == Part::kData) left_ -= padding_;
    return;
  }
  header_[header_bytes_++] = byte;
  if (header_bytes_ < sizeof header_) return;
  header_bytes_ = 0;
  startFrame(header_);
}

void InboundFrames::startFrame(const std::uint8_t* header) {
  left_ = (std::size_t{header[0]} << 16) | (std::size_t{header[1]} << 8) | header[2];
  const std::uint8_t type = header[3], flags = header[4];
  ends_stream_ = (type == kData || type == kHeaders) && (flags & kEndStream) != 0;
  padding_ = 0;
  if (type != kData) {
    part_ = Part::kOtherPayload;
  } else if ((flags & kPadded) != 0 && left_ > 0) {
    part_ = Part::kPadLength;
  } else {
    part_ = Part::kData;
  }
  // An empty frame has no payload byte that would bring Take to its end, so it is finished here.
  if (left_ == 0) {
    if (ends_stream_) stream_ended_ = true;
    part_ = Part::kFrameHeader;
  }
}

void InboundFrames::takeData(std::string_view data) {
  while (!data.empty()) {
    if (message_left_ > 0) {
      const std::size_t skipped = std::min(message_left_, data.size());
      data.remove_prefix(skipped);
      message_left_ -= skipped;
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(data.front());
    data.remove_prefix(1);
    if (prefix_bytes_ == 0) {
      if (byte > 1 && !bad_flag_) bad_flag_ = byte;
      message_length_ = 0;
    } else {
      message_length_ = (message_length_ << 8) | byte;
    }
    // The length is big-endian: 00 00 00 00 02 makes message_left_ 2. After a length of 0, the
    // next byte is a new flag.
    if (++prefix_bytes_ == 5) {
      prefix_bytes_ = 0;
      message_left_ = message_length_;
    }
  }
}

}  // namespace cli::link
