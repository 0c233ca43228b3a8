// What gRPC is asked to dial for a daemon address. gRPC's own reading of "host:port" is
// looser than the address text means: it takes the port modulo 65536, ignores junk after
// it, refuses an empty host, and takes "::1:50051" for an address without a port (dialling
// port 443). Addresses that name one of gRPC's schemes pass unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli::link {

// The gRPC target for `address`, or std::nullopt when it names no daemon that can be
// reached (a port that is not decimal digits, or outside 1..65535) or holds a character
// that gRPC would decode or read as URI syntax (%, ?, #). An empty host means this host;
// an IPv6 host may come without its brackets.
std::optional<std::string> DialTarget(std::string_view address);

}  // namespace cli::link
