// Address texts the console is given: every form that names the daemon reaches it, and a
// text that names another port or host never reaches it by accident.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
#include "testkit/transcript.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using testkit::ChildProcess;

// What the console on `address` prints until it shows the prompt or gives up once.
std::string firstCycle(const std::string& address) {
  auto cli = ChildProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", address});
  EXPECT_TRUE(cli.ok());
  (*cli)->WaitForOutput("\n", milliseconds(5000));
  if ((*cli)->out() != testkit::kUnavailable) (*cli)->WaitForOutput("> ", milliseconds(5000));
  return (*cli)->out();
}

std::unique_ptr<sim::SimDaemon> daemonOn(const std::string& address) {
  auto daemon = sim::SimDaemon::Start(address, {});
  return daemon.ok() ? std::move(daemon).value() : nullptr;
}

TEST(Addresses, EveryFormThatNamesTheDaemonReachesIt) {
  auto v4 = daemonOn("127.0.0.1:0");
  ASSERT_TRUE(v4);
  const std::string port = std::to_string(v4->port());
  const std::string socket = "/tmp/receiver-sim-" + std::to_string(::getpid()) + ".sock";
  auto unix_socket = daemonOn("unix:" + socket);
  ASSERT_TRUE(unix_socket);
  struct Case {
    std::string address;
    const sim::SimDaemon* daemon;
  };
  std::vector<Case> cases = {
      {":" + port, v4.get()},  // an empty host is this host
      {"localhost:" + port, v4.get()},
      {"127.0.0.1:00" + port, v4.get()},
      {"ipv4:127.0.0.1:" + port, v4.get()},
      {"unix:" + socket, unix_socket.get()},
  };
  auto v6 = daemonOn("[::1]:0");
  if (v6) {
    cases.push_back({"[::1]:" + std::to_string(v6->port()), v6.get()});
    cases.push_back({"::1:" + std::to_string(v6->port()), v6.get()});  // brackets left out
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(firstCycle(c.address), testkit::Greeting(c.address) + "> ");
  }
  ::unlink(socket.c_str());
}

// Texts that name another port, or a host only after gRPC's URI decoding, are never dialled.
TEST(Addresses, AnAddressThatDoesNotNameTheDaemonNeverReachesIt) {
  auto daemon = daemonOn("127.0.0.1:0");
  ASSERT_TRUE(daemon);
  const int port = daemon->port();
  const std::string p = std::to_string(port);
  const std::string wrong[] = {
      "127.0.0.1:" + std::to_string(port + 65536),  // the same port modulo 65536
      "127.0.0.1:" + std::to_string(port + 4 * 65536),
      "127.0.0.1:" + p + "x",
      "127.0.0.1:" + p + " ",
      "127.0.0.1:" + p + ".9",
      "127.0.0.1:+" + p,
      "127.0.0.1:0",
      "127.0.0.1:",
      "127.0.0.1",
      "%31%32%37.0.0.1:" + p,  // 127.0.0.1 once decoded
      "ipv4:127.0.0.%31:" + p,
  };
  for (const std::string& address : wrong) {
    SCOPED_TRACE(address);
    EXPECT_EQ(firstCycle(address), testkit::kUnavailable);
  }
  EXPECT_EQ(daemon->OpenStreams(), 0);
  EXPECT_TRUE(daemon->Received().empty());
}

}  // namespace
}  // namespace cli
