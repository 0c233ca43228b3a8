// Guards for tests that send real broadcasts: they may run only inside the private network
// namespace that scripts/in-private-netns.sh makes, never in the machine's own.
#pragma once

namespace cli::testkit {

// True when the only network interfaces are loopback and the script's veth pair, so no
// datagram can leave the namespace.
bool InPrivateNetworkNamespace();

}  // namespace cli::testkit
