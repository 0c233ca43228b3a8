// A real broadcast, run only inside a private network namespace (scripts/in-private-netns.sh).
#include <gtest/gtest.h>

#include "internal/discovery/discover.h"
#include "sim/discovery_responder.h"
#include "testkit/namespace.h"

namespace cli::discovery {
namespace {

TEST(DiscoverBroadcast, ReachesTheResponderAndReturnsItsAddress) {
  // The broadcast would otherwise go out on the network this machine is attached to.
  if (!testkit::InPrivateNetworkNamespace()) GTEST_SKIP() << "not in a private network namespace";
  auto daemon = sim::DiscoveryResponder::Start(
      {.bind_address = "0.0.0.0", .port = 50052, .advertised = "10.213.0.2:50051"});
  ASSERT_TRUE(daemon.ok()) << daemon.error().text();
  Context ctx(std::chrono::seconds(2));
  Result<std::string> found = Discover(ctx, 50052);
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(*found, "10.213.0.2:50051");
  // The number of copies is left open: at least one must arrive, and each must be the request.
  EXPECT_FALSE((*daemon)->Received().empty());
  for (const std::string& datagram : (*daemon)->Received()) {
    EXPECT_EQ(datagram, "TALVEN_DISCOVER");
  }
}

}  // namespace
}  // namespace cli::discovery
