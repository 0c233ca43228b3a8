#include "internal/lineedit/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace cli::lineedit {
namespace {

// Recurses until the stack is gone; the sum keeps every frame.
[[gnu::noinline]] std::uintptr_t deeper(std::uintptr_t depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return frame[0];
  return deeper(depth - 1) + static_cast<unsigned char>(frame[0]);
}

// A stack overflow ends the program by SIGSEGV, whose handler then has no stack left but
// its own: the terminal is put back all the same.
TEST(Terminal, AStackOverflowLeavesTheTerminalAsItWas) {
  struct sigaction fault {};
  ::sigaction(SIGSEGV, nullptr, &fault);
  if (fault.sa_handler != SIG_DFL) GTEST_SKIP() << "a sanitizer takes faults in this build";
  int leader = -1, follower = -1;
  ASSERT_EQ(::openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(follower, &before), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto terminal = Terminal::Open(follower, follower);
    if (!terminal || !terminal->StartEditing()) ::_exit(1);
    ::_exit(static_cast<int>(deeper(UINTPTR_MAX)));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  termios after{};
  ASSERT_EQ(::tcgetattr(follower, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  ::close(leader);
  ::close(follower);
}

}  // namespace
}  // namespace cli::lineedit
