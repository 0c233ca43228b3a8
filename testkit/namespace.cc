/*
 * Lists the interface names and checks that veth0 is there and that no name but lo, veth0 and
 * veth1 is; without a list the answer is false.
 */
#include "testkit/namespace.h"

#include <net/if.h>

#include <string_view>

namespace cli::testkit {

bool InPrivateNetworkNamespace() {
  struct if_nameindex* interfaces = ::if_nameindex();
  if (interfaces == nullptr) return false;
  bool only_ours = true;
  bool has_veth = false;
  for (const struct if_nameindex* i = interfaces; i->if_index != 0; ++i) {
    const std::string_view name = i->if_name;
    has_veth |= name == "veth0";
    only_ours &= name == "lo" || name == "veth0" || name == "veth1";
  }
  ::if_freenameindex(interfaces);
  return only_ours && has_veth;
}

}  // namespace cli::testkit
