// Address resolution end to end, with real broadcasts: runs only inside the private network
// namespace that scripts/in-private-netns.sh makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "sim/discovery_responder.h"
#include "sim/sim_daemon.h"
#include "testkit/child_process.h"
#include "testkit/daemon.h"
#include "testkit/namespace.h"
#include "testkit/ports.h"
#include "testkit/transcript.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using testkit::ChildProcess;
using Clock = std::chrono::steady_clock;

// Each test keeps what it starts in locals, the console last, so on leaving the test the console
// goes first and the responder and daemon it talks to outlive it.
class AddressResolution : public ::testing::Test {
 public:
  // A skip in SetUp keeps the test body from running, so outside the namespace nothing is
  // broadcast and the fixed ports 50051 and 50052 are not taken.
  void SetUp() override {
    if (!testkit::InPrivateNetworkNamespace()) GTEST_SKIP() << "not in a private network namespace";
  }

  // Each helper gives what it started, or null after failing the test with the reason.
  static std::unique_ptr<sim::DiscoveryResponder> responder(const std::string& advertised) {
    // Bound to the wildcard address, because on Linux a socket bound to one host address gets no
    // broadcasts. The tests give the console no discovery port, so this one must equal the
    // console's own default.
    return orFail(sim::DiscoveryResponder::Start(
        {.bind_address = "0.0.0.0", .port = 50052, .advertised = advertised}));
  }

  static std::unique_ptr<sim::SimDaemon> daemon(const std::string& address, sim::Behaviour b = {}) {
    return orFail(testkit::StartDaemon(address, std::move(b)));
  }

  static std::unique_ptr<ChildProcess> console(std::vector<std::string> argv) {
    return orFail(ChildProcess::Start(argv));
  }

 private:
  // ASSERT macros return void and cannot be used in a function that gives a value, so the failure
  // is recorded without stopping the test: callers must check for null before going on.
  template <typename T>
  static std::unique_ptr<T> orFail(Result<std::unique_ptr<T>> started) {
    if (started.ok()) return std::move(started).value();
    ADD_FAILURE() << started.error().text();
    return nullptr;
  }
};

// The daemon's port is picked by the system and passed to the responder alone, so the console can
// have learnt it only by discovery.
TEST_F(AddressResolution, DialsTheDiscoveredAddress) {
  auto receiver = daemon("127.0.0.1:0");
  ASSERT_TRUE(receiver);
  auto announcer = responder(receiver->address());
  ASSERT_TRUE(announcer);
  auto cli = console({CLI_PATH, "-config="});
  ASSERT_TRUE(cli);
  ASSERT_TRUE(cli->WaitForOutput("> ", milliseconds(5000)));
  cli->CloseInput();
  ASSERT_EQ(cli->Wait(milliseconds(5000)), 0);
  EXPECT_TRUE(cli->out().starts_with("Подключено к " + receiver->address() + "\n")) << cli->out();
  // Checked first, since the loop below would pass on an empty list.
  ASSERT_FALSE(announcer->Received().empty());
  for (const std::string& datagram : announcer->Received()) EXPECT_EQ(datagram, "TALVEN_DISCOVER");
}

TEST_F(AddressResolution, WithoutAnAnswerDialsTheConfiguredAddressAfterTwoSeconds) {
  struct Case {
    const char* name;
    std::string config_arg;
    sim::ResponderOptions flood;  // port 0: no responder at all
  };
  const Case cases[] = {
      {"nobody answers", "-config=/nonexistent/config.yaml", {}},
      {"a flood of junk does not prolong discovery",
       "-config=",
       {.bind_address = "0.0.0.0",
        .port = 50052,
        .replies = {"junk", "TALVEN|"},
        .junk_every = milliseconds(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the if so that the flood lasts until the end of the iteration, past the
    // console's whole run.
    std::unique_ptr<sim::DiscoveryResponder> flood;
    if (c.flood.port != 0) {
      auto started = sim::DiscoveryResponder::Start(c.flood);
      ASSERT_TRUE(started.ok()) << started.error().text();
      flood = std::move(started).value();
    }
    // The port is fixed, so one case's daemon must be gone before the next starts; leaving the
    // iteration destroys it.
    auto receiver = daemon("127.0.0.1:50051");
    ASSERT_TRUE(receiver);
    const auto start = Clock::now();
    auto cli = console({CLI_PATH, c.config_arg});
    ASSERT_TRUE(cli);
    ASSERT_TRUE(cli->WaitForOutput("> ", milliseconds(10000)));
    const auto greeted = Clock::now() - start;
    cli->CloseInput();
    ASSERT_EQ(cli->Wait(milliseconds(5000)), 0);
    EXPECT_TRUE(cli->out().starts_with("Подключено к 127.0.0.1:50051\n")) << cli->out();
    EXPECT_GE(greeted, milliseconds(1950));
    EXPECT_LT(greeted, milliseconds(6000));  // not after a failed dial of 5 s as well
  }
}

// The responder is there to record requests, and the address it would give is never dialled. The
// link is lost once, so both the first resolution and the one after a loss are covered.
TEST_F(AddressResolution, ExplicitAddressSendsNoDiscoveryAtAll) {
  auto receiver = daemon("127.0.0.1:0", {.end_stream_after = 1});
  ASSERT_TRUE(receiver);
  auto announcer = responder("127.0.0.1:9");
  ASSERT_TRUE(announcer);
  auto cli = console({CLI_SHORT_WAITS_PATH, "-addr", receiver->address()});
  ASSERT_TRUE(cli);
  cli->Type("get\nget\n");  // the second loses the link: a new cycle starts
  ASSERT_TRUE(cli->WaitForOutput("> ", milliseconds(5000), 3));
  cli->CloseInput();
  ASSERT_EQ(cli->Wait(milliseconds(5000)), 0);
  // Read after the console has exited, when no further request can come.
  EXPECT_TRUE(announcer->Received().empty());
}

TEST_F(AddressResolution, LostLinkResolvesTheAddressAgain) {
  auto first = daemon("127.0.0.1:0", {.end_stream_after = 1});
  ASSERT_TRUE(first);
  auto announcer = responder(first->address());
  ASSERT_TRUE(announcer);
  auto cli = console({CLI_SHORT_WAITS_PATH, "-config="});
  ASSERT_TRUE(cli);
  cli->Type("get\n");
  ASSERT_TRUE(cli->WaitForOutput("frequency=0 MHz\n> ", milliseconds(5000)));
  // Taken while the first link is still up, so any request beyond this count belongs to the cycle
  // after the loss.
  const std::size_t requests = announcer->Received().size();
  cli->Type("get\n");
  ASSERT_TRUE(cli->WaitForOutput("> ", milliseconds(5000), 3));
  cli->CloseInput();
  ASSERT_EQ(cli->Wait(milliseconds(5000)), 0);
  EXPECT_GT(announcer->Received().size(), requests);
  // The announcer still names the same daemon, so the second greeting shows the same address.
  EXPECT_EQ(testkit::CountOf(cli->out(), "Подключено к " + first->address() + "\n"), 2);
}

TEST_F(AddressResolution, AnAddressIsNotAskedForAgainWhileWaiting) {
  // Held for the whole test so that the announced address has no daemon behind it and dials to it
  // fail.
  auto nothing_there = testkit::ReservedPort::Take();
  ASSERT_TRUE(nothing_there.ok()) << nothing_there.error().text();
  auto announcer = responder(nothing_there->address());
  ASSERT_TRUE(announcer);
  auto cli = console({CLI_SHORT_WAITS_PATH, "-config="});
  ASSERT_TRUE(cli);
  // Two failures are waited for, not one: a console that asked again before its second dial would
  // have sent 2 requests by now.
  ASSERT_TRUE(cli->WaitForOutput(testkit::kUnavailable, milliseconds(8000), 2));
  EXPECT_EQ(announcer->Received().size(), 1u);
}

TEST_F(AddressResolution, ListenOnlySettingsDialThisHost) {
  auto receiver = daemon("127.0.0.1:0");
  ASSERT_TRUE(receiver);
  // No host before the colon: port 40001 gives ":40001", which the greeting must show as written
  // while the dial goes to this host.
  const std::string listen = ":" + std::to_string(receiver->port());
  const std::string path = "/tmp/listen-only-" + std::to_string(::getpid()) + ".yaml";
  // The advertised address is present but empty, so the listening address is the one left to use.
  std::ofstream(path) << "grpc_listen_addr: " << listen << "\ngrpc_advertise_addr:\n";
  auto cli = console({CLI_SHORT_WAITS_PATH, "-config", path});
  ASSERT_TRUE(cli);
  ASSERT_TRUE(cli->WaitForOutput("> ", milliseconds(5000)));
  EXPECT_EQ(testkit::WithoutSlowFirstDials(cli->out()), testkit::Greeting(listen) + "> ");
  ::unlink(path.c_str());
}

TEST_F(AddressResolution, SimulatedDaemonAnswersDiscoveryFromItsCommandLine) {
  auto sim = console({RECEIVER_SIM_PATH, "--listen=127.0.0.1:0", "--discovery-port=50052",
                      "--discovery-bind=0.0.0.0"});
  ASSERT_TRUE(sim);
  // This line comes after the "listening on" line, so once it is here the address read below is
  // complete.
  ASSERT_TRUE(sim->WaitForOutput("discovery on 0.0.0.0:50052\n", milliseconds(5000)));
  const std::string& said = sim->out();
  const std::string address = said.substr(13, said.find('\n') - 13);  // "listening on "
  auto cli = console({CLI_SHORT_WAITS_PATH, "-config="});
  ASSERT_TRUE(cli);
  ASSERT_TRUE(cli->WaitForOutput("> ", milliseconds(5000)));
  EXPECT_EQ(testkit::WithoutSlowFirstDials(cli->out()), testkit::Greeting(address) + "> ");
}

}  // namespace
}  // namespace cli
