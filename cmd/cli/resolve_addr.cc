#include "cmd/cli/resolve_addr.h"

#include "internal/common/context.h"

namespace cli {

std::string resolveAddr(const config::Config& config, const std::string& override_addr,
                        const discovery::Options& discovery) {
  if (!override_addr.empty()) return override_addr;
  Result<std::string> found = [&] {
    Context ctx(discovery.window);
    return discovery::Discover(ctx, config.DiscoveryPort, discovery);
  }();
  // Without an answer the configured address serves; why discovery failed is not shown.
  if (found.ok() && !found->empty()) return *found;
  return config.GRPCAdvertiseAddr;
}

}  // namespace cli
