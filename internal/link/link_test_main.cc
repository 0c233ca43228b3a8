// The link tests' main: the test program doubles as the program of its links' processes.
#include <gtest/gtest.h>

#include "internal/link/link_main.h"

int main(int argc, char** argv) {
  if (cli::link::IsLinkProcess(argc, argv)) cli::link::ServeLink(cli::link::kLinkProcessFd);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
