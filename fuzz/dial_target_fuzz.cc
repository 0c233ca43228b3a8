// What gRPC is asked to dial, for any address text, against a model of the rule: the
// target names the host and port that the text names, or nothing is dialled at all.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "internal/link/dial_target.h"

namespace {

constexpr std::string_view kSchemes[] = {
    "dns:", "ipv4:", "ipv6:", "unix:", "unix-abstract:", "vsock:"};

// The port's value, if `text` is decimal digits only and names a port from 1 to 65535.
std::optional<unsigned> port(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > 5) return std::nullopt;
  const unsigned value = static_cast<unsigned>(std::stoul(std::string(text)));
  if (value == 0 || value > 65535) return std::nullopt;
  return value;
}

// What the model dials for `address`.
std::optional<std::string> model(std::string_view address) {
  if (address.find_first_of("%?#") != std::string_view::npos) return std::nullopt;
  for (const std::string_view scheme : kSchemes) {
    if (address.starts_with(scheme)) return std::string(address);
  }
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<unsigned> number = port(address.substr(colon + 1));
  if (!number) return std::nullopt;
  std::string host(address.substr(0, colon));
  if (host.empty()) host = "127.0.0.1";
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + ":" + std::to_string(*number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  if (cli::link::DialTarget(address) != model(address)) std::abort();
  return 0;
}
