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
  const std::string_view host = address.substr(0, colon);
  const std::string port_text = ":" + std::to_string(*port);
  if (host.empty()) return "127.0.0.1" + port_text;
  // gRPC reads an unbracketed IPv6 host with its port ("fe80::1:8080") as an address
  // without a port, and dials port 443.
  if (host.find(':') != std::string_view::npos && !host.starts_with('[')) {
    return "[" + std::string(host) + "]" + port_text;
  }
  return std::string(host) + port_text;
}

}  // namespace cli::link
