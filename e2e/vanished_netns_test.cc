// A daemon whose host vanishes (its network link cut: no FIN, no RST) is noticed within
// the link's dead-peer limit, while a daemon that is alive but never answers is still waited for.
// Each daemon runs in a network namespace of its own, joined to the test's private one by
// a veth pair; runs only inside the namespace that scripts/in-private-netns.sh makes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e/short_waits.h"
#include "testkit/child_process.h"
#include "testkit/namespace.h"
#include "testkit/transcript.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testkit::ChildProcess;
using Clock = std::chrono::steady_clock;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A silent daemon (it answers one message, then never again) on a host of its own,
// 10.214.N.2, reached from here over the veth pair hostN <-> peerN.
class RemoteHost {
 public:
  explicit RemoteHost(int n) : n_(std::to_string(n)) {}
  // Fails the test with the reason when the host cannot be set up.
  void Start() {
    auto started = ChildProcess::Start({"/usr/bin/unshare", "--net", "--", RECEIVER_SIM_PATH,
                                        "--listen=0.0.0.0:50051", "--silent-after=1"});
    ASSERT_TRUE(started.ok()) << started.error().text();
    daemon_ = std::move(started).value();
    const std::string pid = std::to_string(daemon_->pid());
    const std::string inside = "nsenter -t " + pid + " -n ip ";
    ASSERT_TRUE(daemon_->WaitForOutput("listening on", milliseconds(10000))) << daemon_->err();
    ASSERT_TRUE(run("ip link add host" + n_ + " type veth peer name peer" + n_ + " netns " + pid +
                    " && ip addr add 10.214." + n_ + ".1/24 dev host" + n_ +
                    " && ip link set host" + n_ + " up && " + inside + "link set lo up && " +
                    inside + "addr add 10.214." + n_ + ".2/24 dev peer" + n_ + " && " + inside +
                    "link set peer" + n_ + " up"));
  }
  ~RemoteHost() { run("ip link del host" + n_ + " 2>/dev/null"); }

  std::string address() const { return "10.214." + n_ + ".2:50051"; }
  ChildProcess& daemon() { return *daemon_; }
  void Vanish() { EXPECT_TRUE(run("ip link set host" + n_ + " down")); }

 private:
  std::string n_;
  std::unique_ptr<ChildProcess> daemon_;
};

// A console that has sent `av` to `host`'s daemon, which received it and stays silent;
// null after the test has been failed with the reason.
std::unique_ptr<ChildProcess> awaitingAReply(RemoteHost& host) {
  auto cli = ChildProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", host.address()});
  if (!cli.ok()) {
    ADD_FAILURE() << cli.error().text();
    return nullptr;
  }
  (*cli)->Type("get\n");
  EXPECT_TRUE((*cli)->WaitForOutput("frequency=0 MHz\n> ", milliseconds(10000)));
  (*cli)->Type("av\n");
  EXPECT_TRUE(host.daemon().WaitForOutput(" av\n", milliseconds(10000)));
  return std::move(cli).value();
}

// The console (with the short-waits build's liveness figures) notices a vanished host
// within its dead-peer limit and a margin, while the silent daemon on a living host is
// still awaited after the probes would have dropped it.
TEST(VanishedHost, IsNoticedWhileASilentDaemonIsStillAwaited) {
  if (!testkit::InPrivateNetworkNamespace()) GTEST_SKIP() << "not in a private network namespace";
  const link::Liveness& liveness = kShortLiveness;
  RemoteHost vanishing(1);
  RemoteHost silent(2);
  ASSERT_NO_FATAL_FAILURE(vanishing.Start());
  ASSERT_NO_FATAL_FAILURE(silent.Start());
  auto cut_off = awaitingAReply(vanishing);
  ASSERT_TRUE(cut_off);
  auto waiting = awaitingAReply(silent);
  ASSERT_TRUE(waiting);
  const auto silent_since = Clock::now();

  vanishing.Vanish();
  const auto limit = liveness.DeadPeerLimit();
  ASSERT_TRUE(cut_off->WaitForOutput(testkit::kLost, limit + seconds(30))) << cut_off->out();
  EXPECT_NE(cut_off->out().find("> error: rpc error: code = Unavailable desc = "),
            std::string::npos)
      << cut_off->out();

  // Had the silent daemon's host failed the probes too, its link would have dropped by now.
  std::this_thread::sleep_until(silent_since + liveness.idle +
                                liveness.probe_every * liveness.probes + seconds(1));
  EXPECT_FALSE(waiting->Wait(milliseconds(100)).has_value());  // reads what it has printed
  EXPECT_EQ(testkit::WithoutSlowFirstDials(waiting->out()),
            testkit::Greeting(silent.address()) + "> frequency=0 MHz\n> ");
}

}  // namespace
}  // namespace cli
