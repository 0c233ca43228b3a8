#include "internal/link/dial_target.h"

#include <array>
#include <cstdint>

namespace cli::link {
namespace {

constexpr std::array<std::string_view, 6> kSchemes = {
    "dns:", "ipv4:", "ipv6:", "unix:", "unix-abstract:", "vsock:"};

bool namesScheme(std::string_view address) {
  for (const std::string_view scheme : kSchemes) {
    if (address.starts_with(scheme)) return true;
  }
  return false;
}

std::optional<unsigned> parsePort(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> DialTarget(std::string_view address) {
  if (namesScheme(address)) return std::string(address);
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<unsigned> port = parsePort(address.substr(colon + 1));
  if (!port) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  if (host.empty()) host = "127.0.0.1";
  return std::string(host) + ":" + std::to_string(*port);
}

}  // namespace cli::link
