#include "internal/link/link_process.h"

#include <gtest/gtest.h>

#include <chrono>

#include "internal/link/link_process.pb.h"
#include "sim/sim_daemon.h"

namespace cli::link {
namespace {

using std::chrono::milliseconds;

// A link process told to end (its socket closed) ends by itself, at once: never killed.
TEST(LinkProcess, EndsByItselfWhenTheConsoleClosesItsEnd) {
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
  ASSERT_TRUE(daemon.ok());
  for (const bool dialled : {false, true}) {
    SCOPED_TRACE(dialled ? "after its dial" : "before its dial");
    auto process = LinkProcess::Start();
    ASSERT_TRUE(process.ok()) << process.error().text();
    if (dialled) {
      process::Dial dial;
      dial.set_target((*daemon)->address());
      dial.set_deadline_ns(
          std::chrono::nanoseconds((Context::Clock::now() + milliseconds(10000)).time_since_epoch())
              .count());
      dial.set_cpu_budget_ms(2000);
      ASSERT_TRUE((*process)->channel().Send(FrameKind::kDial, dial.SerializeAsString()));
      const std::optional<Frame> ready = (*process)->channel().Receive();
      ASSERT_TRUE(ready);
      EXPECT_EQ(ready->kind, FrameKind::kReady);
    }
    (*process)->End();
    EXPECT_EQ((*process)->Ended().kind, LinkProcess::Ending::kExited) << "it had to be killed";
  }
}

}  // namespace
}  // namespace cli::link
