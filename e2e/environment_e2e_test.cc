// The console in the environments it may inherit: proxies and framework settings in the
// environment, a readline configuration, standard input left non-blocking. None of it may
// change what it does through pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
#include "testkit/ports.h"
#include "testkit/transcript.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using testkit::ChildProcess;
using testkit::Stream;

struct Case {
  const char* name;
  Stream input;
  std::vector<std::string> environment;
};

TEST(Environment, ChangesNothingTheConsoleDoes) {
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
  ASSERT_TRUE(daemon.ok());
  auto nothing_there = testkit::ReservedPort::Take();
  ASSERT_TRUE(nothing_there.ok()) << nothing_there.error().text();
  const std::string dead_proxy = "http://" + nothing_there->address();
  const std::string inputrc = testing::TempDir() + "environment.inputrc";
  std::ofstream(inputrc) << "set editing-mode vi\n\"av\": kill-whole-line\nset bell-style none\n";
  const Case cases[] = {
      {"non-blocking input", Stream::kNonBlockingPipe, {}},
      {"proxies",
       Stream::kPipe,
       {"http_proxy=" + dead_proxy, "https_proxy=" + dead_proxy, "grpc_proxy=" + dead_proxy,
        "HTTP_PROXY=" + dead_proxy, "HTTPS_PROXY=" + dead_proxy}},
      {"framework settings",
       Stream::kPipe,
       {"GRPC_DNS_RESOLVER=native", "GRPC_VERBOSITY=DEBUG", "GRPC_TRACE=all",
        "GRPC_POLL_STRATEGY=none", "GRPC_EXPERIMENTS=bogus"}},
      {"a readline configuration", Stream::kPipe, {"TERM=xterm", "INPUTRC=" + inputrc}},
  };
  const std::string address = (*daemon)->address();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cli = ChildProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", address}, c.input, Stream::kPipe,
                                   c.environment);
    ASSERT_TRUE(cli.ok());
    ASSERT_TRUE((*cli)->WaitForOutput("> ", milliseconds(5000))) << (*cli)->out();
    (*cli)->Type("av\n");  // typed only after the console has started waiting for it
    ASSERT_TRUE((*cli)->WaitForOutput("> ", milliseconds(5000), 2)) << (*cli)->out();
    (*cli)->CloseInput();
    EXPECT_EQ((*cli)->Wait(milliseconds(5000)), 0);
    EXPECT_EQ(testkit::WithoutSlowFirstDials((*cli)->out()),
              testkit::Greeting(address) + "> ok hw=sim-hw-1 sw=sim-sw-1\n> ");
    EXPECT_EQ((*cli)->err(), "");
  }
}

}  // namespace
}  // namespace cli
