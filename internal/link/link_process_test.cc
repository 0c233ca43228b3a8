#include "internal/link/link_process.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "internal/link/link_process.pb.h"
#include "sim/sim_daemon.h"

namespace cli::link {
namespace {

using std::chrono::milliseconds;

// Whether a child of this process waits to read its socket (descriptor 3), as a link process
// does once it has started; until then it cannot see its socket's end, however busy the
// machine keeps it starting.
bool aChildWaitsOnItsSocket() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (int pid = 0; children >> pid;) {
      std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
      long number = -1;
      std::string first_argument;
      if (call >> number >> first_argument && number == SYS_read && first_argument == "0x3") {
        return true;
      }
    }
  }
  return false;
}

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
    for (int waited_ms = 0; !aChildWaitsOnItsSocket(); ++waited_ms) {
      ASSERT_LT(waited_ms, 60'000) << "the link process never came to read its socket";
      std::this_thread::sleep_for(milliseconds(1));
    }
    (*process)->End();
    EXPECT_EQ((*process)->Ended().kind, LinkProcess::Ending::kExited) << "it had to be killed";
  }
}

}  // namespace
}  // namespace cli::link
