#include "testkit/child_process.h"

#include <gtest/gtest.h>

#include <string>

namespace cli::testkit {
namespace {

// A program may stop reading its input at any moment, ending being one way; what is still
// being typed to it is then lost, and the test goes on to check what the program did.
TEST(ChildProcess, TypingToAProgramThatHasEndedLosesTheTextNotTheTest) {
  auto child = ChildProcess::Start({"/bin/true"});
  ASSERT_TRUE(child.ok()) << child.error().text();
  ASSERT_EQ((*child)->Wait(milliseconds(10000)), 0);
  (*child)->Type(std::string(1 << 20, 'x'));
  (*child)->Type("more\n");
}

}  // namespace
}  // namespace cli::testkit
