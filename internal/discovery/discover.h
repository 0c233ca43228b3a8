// Finding the daemon on the local IPv4 network: one UDP broadcast request, and the first
// well-formed reply names the daemon's gRPC address.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/common/context.h"
#include "internal/common/result.h"

namespace cli::discovery {

inline constexpr std::string_view kRequest = "TALVEN_DISCOVER";
inline constexpr std::string_view kReplyPrefix = "TALVEN|";
inline constexpr std::size_t kReplyBufferSize = 256;  // longer replies are cut

struct Options {
  std::uint32_t target = 0xFFFFFFFF;       // IPv4 address in host order: 255.255.255.255
  std::chrono::milliseconds window{2000};  // replies are awaited this long after the send
};

// Broadcasts the request to `port` and returns the first address a reply carries. Fails
// with "discovery timeout" when the window closes, or with `ctx`'s error when `ctx` is
// done, which is looked at between replies. Prints nothing.
Result<std::string> Discover(const Context& ctx, std::int64_t port, const Options& options = {});

// The address in a reply datagram, or std::nullopt if the datagram is not a reply.
std::optional<std::string_view> ParseReply(std::string_view datagram);

}  // namespace cli::discovery
