// Days of use, compressed: the console through hundreds of connection cycles against a
// daemon that keeps stopping and coming back. Its memory and descriptors must stay flat
// (in the sanitizer build, LeakSanitizer also checks its exit).
#include <gtest/gtest.h>

#include "testkit/child_process.h"
#include "testkit/daemon.h"
#include "testkit/ports.h"
#include "testkit/transcript.h"

namespace cli {
namespace {

using std::chrono::milliseconds;

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer holds freed memory back on purpose; here LeakSanitizer judges instead.
constexpr bool kMemoryIsMeaningful = false;
#else
constexpr bool kMemoryIsMeaningful = true;
#endif

constexpr int kCycles = 300;
constexpr int kWarmUpCycles = 30;  // allocators and gRPC settle before the baseline

TEST(Soak, ConnectionCyclesLeakNothing) {
  auto port = testkit::ReservedPort::Take();
  ASSERT_TRUE(port.ok()) << port.error().text();
  const std::string address = port->address();
  auto daemon = testkit::StartDaemon(address);
  ASSERT_TRUE(daemon.ok()) << daemon.error().text();
  // The pauses' length is tested elsewhere; here only the cycles count.
  auto cli =
      testkit::ChildProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", address}, testkit::Stream::kPipe,
                                   testkit::Stream::kPipe, {"CLI_TEST_PAUSE_MS=10"});
  ASSERT_TRUE(cli.ok()) << cli.error().text();
  auto& console = **cli;
  const std::string greeting = testkit::Greeting(address);
  ASSERT_TRUE(console.WaitForOutput(greeting, milliseconds(10000)));

  long baseline_kib = 0;
  int baseline_fds = 0;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    console.Type("get\n");
    ASSERT_TRUE(console.WaitForOutput("frequency=0 MHz\n", milliseconds(10000), cycle));
    (*daemon)->Stop();
    daemon = testkit::StartDaemon(address);
    ASSERT_TRUE(daemon.ok()) << daemon.error().text();
    console.Type("get\n");  // finds the old connection gone
    ASSERT_TRUE(console.WaitForOutput(greeting, milliseconds(10000), cycle + 1))
        << "cycle " << cycle;
    if (cycle == kWarmUpCycles) {
      baseline_kib = console.ResidentKiB();
      baseline_fds = console.OpenDescriptors();
    }
  }
  const long growth_kib = console.ResidentKiB() - baseline_kib;
  const int fd_growth = console.OpenDescriptors() - baseline_fds;
  std::printf("soak: %d cycles, RSS %ld KiB -> %+ld KiB, descriptors %d -> %+d\n", kCycles,
              baseline_kib, growth_kib, baseline_fds, fd_growth);
  if (kMemoryIsMeaningful) {
    EXPECT_LE(growth_kib, 1024);
  }
  EXPECT_LE(fd_growth, 0);
  EXPECT_EQ(testkit::CountOf(console.out(), testkit::kLost), kCycles);

  console.CloseInput();
  EXPECT_EQ(console.Wait(milliseconds(10000)), 0);  // in the sanitizer build: no leak found
  EXPECT_EQ(console.err(), "");
}

}  // namespace
}  // namespace cli
