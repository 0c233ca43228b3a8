#include "internal/link/dial_target.h"

#include <array>
#include <cstdint>

#include "internal/common/digits.h"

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

}  // namespace

std::optional<std::string> DialTarget(std::string_view address) {
  // gRPC reads the target as a URI: it decodes %-escapes ("%31%32%37.0.0.1" would reach
  // 127.0.0.1) and cuts a query or fragment off the host ("h?x:1" would dial h:443).
  if (address.find_first_of("%?#") != std::string_view::npos) return std::nullopt;
  if (namesScheme(address)) return std::string(address);
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> port = ParseDigits(address.substr(colon + 1), 65535);
  if (!port || *port == 0) return std::nullopt;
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
