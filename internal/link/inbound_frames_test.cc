/*
 * Feeds InboundFrames byte sequences built with the testkit's HTTP/2 helpers and checks the two
 * things it reports. Each case runs on a fresh reader for each piece size, and must give the same
 * answer wherever the cuts fall.
 */
#include "internal/link/inbound_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/http2_peer.h"

namespace cli::link {
namespace {

namespace h2 = testkit::h2;

// A DATA frame with its pad length byte first and the padding last. The padding is filled with
// 0xff so that a reader that took it for a message prefix would report flag 255.
std::string paddedData(std::uint32_t stream, std::string_view data, std::uint8_t padding,
                       std::uint8_t flags = 0) {
  return h2::Frame(h2::kData, flags | 0x8, stream,
                   std::string(1, static_cast<char>(padding)) + std::string(data) +
                       std::string(padding, '\xff'));
}

TEST(InboundFrames, SeesEndsAndBadFlagsHoweverTheBytesAreCut) {
  const std::string settings = h2::Frame(h2::kSettings, 0, 0, std::string(6, '\0'));
  const std::string headers = h2::ResponseHeaders(1);
  const std::string message = h2::LengthPrefixed("\x08\x07");
  // A message split across two DATA frames, its prefix cut after two bytes.
  const std::string split = h2::Frame(h2::kData, 0, 1, message.substr(0, 2)) +
                            h2::Frame(h2::kData, 0, 1, message.substr(2));
  struct Case {
    std::string name, bytes;
    bool ended;
    std::optional<std::uint8_t> bad_flag;
  };
  // The padding of 200 needs the pad length byte's high bit, so it must be read as unsigned; flag
  // 7 is reported only if exactly that padding is skipped. The PING carries the same bit as
  // END_STREAM, which counts on DATA and HEADERS alone.
  const std::vector<Case> cases = {
      {"a reply", settings + headers + h2::Message(1, "\x08\x07"), false, {}},
      {"a reply in two frames", settings + headers + split, false, {}},
      {"two replies in one frame",
       headers + h2::Frame(h2::kData, 0, 1, message + h2::LengthPrefixed("x", 1)),
       false,
       {}},
      {"a compressed reply", headers + h2::Message(1, "x", 1), false, {}},
      {"flag 2", headers + h2::Message(1, "x", 2), false, 2},
      {"flag 255 after a reply", headers + h2::Message(1, "ab") + h2::Message(1, "", 255), false,
       255},
      {"a flag byte inside a message is data", headers + h2::Message(1, "\x02\x02\x02"), false, {}},
      {"a flag byte past a padded message",
       headers + paddedData(1, message, 200) + h2::Message(1, "x", 7), false, 7},
      {"padding is not a message", headers + paddedData(1, message, 3), false, {}},
      {"padding alone", headers + paddedData(1, "", 4), false, {}},
      {"END_STREAM on trailers", headers + h2::Message(1, "x") + h2::Trailers(1, 0), true, {}},
      {"END_STREAM on the last DATA", headers + h2::Message(1, "x", 0, h2::kEndStream), true, {}},
      {"END_STREAM on an empty DATA", headers + h2::EndWithoutTrailers(1), true, {}},
      {"END_STREAM on padded DATA", headers + paddedData(1, message, 2, h2::kEndStream), true, {}},
      {"trailers-only", h2::ResponseHeaders(1, {{"grpc-status", "0"}}, h2::kEndStream), true, {}},
      {"END_STREAM's bit on another frame",
       h2::Frame(h2::kPing, 1, 0, std::string(8, '\0')),
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole input lets each header be read in place. Pieces of 1 and 7 are shorter than a
    // nine-byte header, so every header is gathered byte by byte across calls.
    for (std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{7}}) {
      InboundFrames frames;
      for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
        // substr stops at the end of the bytes, so the last piece may be shorter.
        frames.Take(std::string_view(c.bytes).substr(at, piece));
      }
      EXPECT_EQ(frames.stream_ended(), c.ended) << "in pieces of " << piece;
      EXPECT_EQ(frames.bad_flag(), c.bad_flag) << "in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace cli::link
