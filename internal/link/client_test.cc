/*
 * Drives the link client end to end over loopback against a simulated daemon, or against a raw TCP
 * peer where the ending must be one gRPC's server would not produce. A typical test starts the
 * daemon on port 0, dials the address it reports, exchanges messages through Send and checks the
 * text and kind of the error that comes back. The daemon has to outlive the exchanges, while the
 * dial's context need not outlive Dial. The last tests look through /proc for the link process's
 * own socket to read its options, so they need Linux.
 */
#include "internal/link/client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "internal/common/unique_fd.h"
#include "sim/sim_daemon.h"
#include "testkit/daemon.h"
#include "testkit/http2_peer.h"
#include "testkit/ports.h"
#include "testkit/tcp_peer.h"

namespace cli::link {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The id "1" is what the daemon's record shows in front of the request. The mutable_ call is made
// for its side effect alone: it marks the empty message as present, without which the request
// would ask for nothing.
ClientMessage getFrequency() {
  ClientMessage request;
  request.set_request_id("1");
  request.mutable_get_frequency();
  return request;
}

// The context ends when this returns, which the link survives. A fatal assertion cannot be used in
// a function that returns a value, so a failed dial gives null and callers must assert on the
// pointer before using it.
std::unique_ptr<Client> dial(const std::string& address) {
  Context ctx(milliseconds(5000));
  auto link = Client::Dial(ctx, address);
  EXPECT_TRUE(link.ok()) << link.error().text();
  return link.ok() ? std::move(link).value() : nullptr;
}

TEST(Dial, WithNoDaemonWaitsOutTheLimitThenFails) {
  auto port = testkit::ReservedPort::Take();
  ASSERT_TRUE(port.ok()) << port.error().text();
  const auto start = Clock::now();
  Context ctx(milliseconds(1000));
  auto link = Client::Dial(ctx, port->address());
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().text(), "context deadline exceeded");
  EXPECT_EQ(link.error().kind(), ErrorKind::kDeadlineExceeded);
  // A refused connection fails within moments, yet Dial sleeps until the context's deadline before
  // it returns. The bound sits 50 ms under the limit as slack.
  EXPECT_GE(Clock::now() - start, milliseconds(950));
}

TEST(Dial, ReachesADaemonThatStartsListeningMidAttempt) {
  auto port = testkit::ReservedPort::Take();
  ASSERT_TRUE(port.ok()) << port.error().text();
  const std::string address = port->address();
  auto started = std::async(std::launch::async, [address] {
    // Failed attempts are followed by pauses of 100, 200, 400 and 800 ms, so they start at about
    // 0, 100, 300, 700 and 1500 ms. A daemon that appears at 1200 ms is thus met by the attempt at
    // 1500 ms, some 300 ms later.
    std::this_thread::sleep_for(milliseconds(1200));
    auto daemon = testkit::StartDaemon(address);
    // The time is taken once StartDaemon has returned. A link made before that gives a negative
    // difference below, which passes too.
    return std::pair(Clock::now(), std::move(daemon));
  });
  Context ctx(milliseconds(10000));
  auto link = Client::Dial(ctx, address);
  const auto connected = Clock::now();
  auto [listening, daemon] = started.get();
  ASSERT_TRUE(daemon.ok()) << daemon.error().text();
  ASSERT_TRUE(link.ok()) << link.error().text();
  // gRPC's default back-off would retry 1.1 s or more later; ours retries at once.
  EXPECT_LT(connected - listening, milliseconds(1000));
}

TEST(Send, ExchangesOneReplyPerRequestAfterTheDialContextIsGone) {
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
  ASSERT_TRUE(daemon.ok());
  std::unique_ptr<Client> link;
  {
    Context ctx(milliseconds(5000));
    auto dialled = Client::Dial(ctx, (*daemon)->address());
    ASSERT_TRUE(dialled.ok());
    // Cancelled and then destroyed before the first Send: Dial passes only the deadline to the
    // link process, so nothing in the link refers to this context afterwards.
    ctx.Cancel();
    link = std::move(dialled).value();
  }
  ClientMessage set;
  set.set_request_id("7");
  set.mutable_set_frequency()->set_frequency(1880);
  auto reply = link->Send(set);
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  EXPECT_TRUE((*reply)->has_set_frequency());
  // This overwrites the message the first reply pointed to, since a Client parses every reply into
  // the same object. The first reply must be checked before this call.
  reply = link->Send(getFrequency());
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ((*reply)->get_frequency().frequency(), 1880u);
  EXPECT_EQ((*daemon)->Received(),
            (std::vector<std::string>{"7 set_frequency 1880", "1 get_frequency"}));
}

TEST(Send, StreamEndedByTheDaemonIsAnErrorEvenWithStatusOk) {
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {.end_stream_after = 1});
  ASSERT_TRUE(daemon.ok());
  auto link = dial((*daemon)->address());
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->Send(getFrequency()).ok());
  auto reply = link->Send(getFrequency());
  ASSERT_FALSE(reply.ok());
  // An OK status carries no text of its own here, so the link process supplies the description.
  // The code stays OK in the text, and only the error kind tells that the link is over.
  EXPECT_EQ(reply.error().text(), "rpc error: code = OK desc = stream ended by the daemon");
  EXPECT_EQ(reply.error().kind(), ErrorKind::kLinkEnded);
  EXPECT_FALSE(link->Send(getFrequency()).ok());  // spent for good
}

// A reply that cannot be decoded is named as such at once, whatever follows it.
TEST(Send, UndecodableReplyIsNamedWhateverFollowsIt) {
  struct Case {
    const char* name;
    sim::Behaviour daemon;
  };
  // The link process passes replies on as bytes, so it is the parse in Client::Send that fails.
  // That needs no call status, which is why the first case returns although its call stays open.
  const Case cases[] = {
      {"no status follows: the call stays open", {.hw = "\xff"}},  // not UTF-8
      {"an OK status follows", {.hw = "\xff", .end_stream_after = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto daemon = testkit::StartDaemon("127.0.0.1:0", c.daemon);
    ASSERT_TRUE(daemon.ok()) << daemon.error().text();
    auto link = dial((*daemon)->address());
    ASSERT_TRUE(link);
    ClientMessage av;
    av.mutable_av();
    auto reply = link->Send(av);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().text(),
              "rpc error: code = Internal desc = the daemon's message could not be decoded");
    // Refused rather than ended: a reply did arrive, and it was its content that could not be
    // used.
    EXPECT_EQ(reply.error().kind(), ErrorKind::kRefused);
    EXPECT_FALSE(link->Send(av).ok());  // spent for good
  }
}

TEST(Send, StreamEndedWithoutAnyStatusSaysSo) {
  ServerMessage answer;
  answer.mutable_get_frequency()->set_frequency(1880);
  const std::string reply = answer.SerializeAsString();
  // The peer's thread reads `reply` by reference, so the string is declared before the peer and
  // destroyed after it.
  auto peer = testkit::TcpPeer::Start([&](int fd, const std::atomic<bool>& stopping) {
    testkit::h2::AnswerOnceThenEndWithoutTrailers(fd, reply, stopping);
  });
  ASSERT_TRUE(peer.ok());
  auto link = dial((*peer)->address());
  ASSERT_TRUE(link);
  auto first = link->Send(getFrequency());
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ((*first)->get_frequency().frequency(), 1880u);
  auto second = link->Send(getFrequency());
  ASSERT_FALSE(second.ok());
  // Without trailers there is no grpc-status to read. Closing the writing side lets gRPC report
  // this text of its own instead of waiting for a status.
  EXPECT_EQ(second.error().text(), "rpc error: code = Unknown desc = No status received");
  EXPECT_EQ(second.error().kind(), ErrorKind::kLinkEnded);
}

TEST(Send, DaemonGoneMidExchangeNamesTheStatus) {
  std::promise<void> second_arrived;
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0",
                                      {.silent_after = 1, .on_message = [&](int received, auto&) {
                                         // A promise can be set only once, so the callback picks
                                         // out exactly the second message. The promise is declared
                                         // before the daemon because the callback refers to it.
                                         if (received == 2) second_arrived.set_value();
                                       }});
  ASSERT_TRUE(daemon.ok());
  auto link = dial((*daemon)->address());
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->Send(getFrequency()).ok());
  // Send has no time limit and the daemon stays silent after its first answer, so the stop must
  // come from another thread or the test would hang.
  std::thread stopper([&] {
    second_arrived.get_future().wait();  // the exchange is under way, unanswered
    (*daemon)->Stop();
  });
  auto reply = link->Send(getFrequency());
  // Joined before any fatal assertion: an early return with the thread still joinable would
  // terminate the program.
  stopper.join();
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().text().starts_with("rpc error: code = ")) << reply.error().text();
  // Which status the stop produces is left open, but it must not be reported as OK.
  EXPECT_EQ(reply.error().text().find("code = OK"), std::string::npos) << reply.error().text();
}

TEST(Close, EndsTheLinkInEveryState) {
  struct Case {
    const char* name;
    sim::Behaviour behaviour;
    bool stop_daemon;
  };
  const Case cases[] = {
      {"healthy", {}, false},
      {"daemon gone", {}, true},
      {"stream ended with OK", {.end_stream_after = 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto daemon = sim::SimDaemon::Start("127.0.0.1:0", c.behaviour);
    ASSERT_TRUE(daemon.ok());
    auto link = dial((*daemon)->address());
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->Send(getFrequency()).ok());
    if (c.stop_daemon) (*daemon)->Stop();
    // True for the first row only. The second Send therefore succeeds there and fails in the other
    // two, which puts the link in the state under test before it is closed.
    const bool healthy = !c.stop_daemon && c.behaviour.end_stream_after == 0;
    EXPECT_EQ(link->Send(getFrequency()).ok(), healthy);
    link->Close();
    // The process is already released, so the second call does nothing.
    link->Close();
    const auto closed = link->Send(getFrequency());
    ASSERT_FALSE(closed.ok());
    // Send checks for a released process first, so this kind replaces whatever error the link had
    // ended with before.
    EXPECT_EQ(closed.error().kind(), ErrorKind::kCanceled);
  }
}

TEST(Close, EndsTheCallOnTheDaemonsSide) {
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
  ASSERT_TRUE(daemon.ok());
  auto link = dial((*daemon)->address());
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->Send(getFrequency()).ok());
  EXPECT_EQ((*daemon)->OpenStreams(), 1);
  link->Close();
  // The daemon learns of the closed connection a little later, on its own threads, so the count is
  // polled every 5 ms for up to 2 s. The check after the loop decides the result.
  const auto deadline = Clock::now() + milliseconds(2000);
  while ((*daemon)->OpenStreams() > 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ((*daemon)->OpenStreams(), 0);
}

// The link process's TCP socket connected to `port`, copied into this process, or an
// invalid descriptor. (gRPC dials IPv4 from an IPv6 socket, as a v4-mapped address.)
UniqueFd linkSocketConnectedTo(int port) {
  // Linux lists a child under the thread that created it, so each thread's list has to be read,
  // not just the main thread's.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t child = 0; children >> child;) {
      // If the child has ended meanwhile, its fd directory cannot be opened either; the error code
      // makes that an empty loop instead of an exception.
      const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
      std::error_code error;
      const std::filesystem::path fds = "/proc/" + std::to_string(child) + "/fd";
      for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        // The copy refers to the same open socket, so options read through it are the link's own.
        // Copies that do not match are closed at the end of each turn.
        UniqueFd fd(static_cast<int>(
            ::syscall(SYS_pidfd_getfd, process.get(), std::stoi(entry.path().filename()), 0)));
        sockaddr_in6 peer{};  // the port lies at the same place in sockaddr_in
        socklen_t size = sizeof peer;
        // Files, pipes and unconnected sockets fail getpeername. Matching the peer's port, not the
        // local one, keeps out the daemon's end of the same connection.
        if (fd.valid() && ::getpeername(fd.get(), reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            (peer.sin6_family == AF_INET || peer.sin6_family == AF_INET6) &&
            ntohs(peer.sin6_port) == port) {
          return fd;
        }
      }
    }
  }
  return UniqueFd();
}

int intOption(int fd, int level, int name) {
  // Stays -1 when the system does not know the option, which callers can tell from a real value.
  int value = -1;
  socklen_t size = sizeof value;
  ::getsockopt(fd, level, name, &value, &size);
  return value;
}

// The product's liveness figures reach the link's socket (what they guarantee is argued
// beside them; the vanished-host test runs the same logic with short figures).
TEST(Dial, ProbesItsPeerWithTheStatedFigures) {
  auto daemon = testkit::StartDaemon("127.0.0.1:0");
  ASSERT_TRUE(daemon.ok()) << daemon.error().text();
  auto link = dial((*daemon)->address());
  ASSERT_TRUE(link);
  const UniqueFd socket = linkSocketConnectedTo((*daemon)->port());
  ASSERT_TRUE(socket.valid());
  const int fd = socket.get();
  EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  // Idle time and interval are in seconds, the user timeout below in milliseconds. They agree: 5 s
  // idle plus 22 probes 5 s apart make 115 s, or 115'000 ms.
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 5);
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 5);
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 22);
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 115'000);
  constexpr int kTcpRtoMaxMs = 44;  // Linux 6.15 and later; -1 where the system lacks it
  const int rto_max = intOption(fd, IPPROTO_TCP, kTcpRtoMaxMs);
  EXPECT_TRUE(rto_max == 5'000 || rto_max == -1) << rto_max;
}

// The probing options only refine the link: where the system refuses them, the link is
// made and used without them. (Linux refuses each of these figures but the first.)
TEST(Dial, WorksWhereTheSystemRefusesSocketOptions) {
  auto daemon = testkit::StartDaemon("127.0.0.1:0");
  ASSERT_TRUE(daemon.ok()) << daemon.error().text();
  Context ctx(milliseconds(5000));
  auto link = Client::Dial(ctx, (*daemon)->address(),
                           {.idle = std::chrono::seconds(0),
                            .probe_every = std::chrono::seconds(0),
                            .probes = 0,
                            .unacknowledged = milliseconds(-1),
                            .longest_retry_gap = milliseconds(0)});
  ASSERT_TRUE(link.ok()) << link.error().text();
  const UniqueFd socket = linkSocketConnectedTo((*daemon)->port());
  ASSERT_TRUE(socket.valid());
  // Keepalive is a switch separate from its figures, so it stays on although the figures given are
  // unusable.
  EXPECT_EQ(intOption(socket.get(), SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(intOption(socket.get(), IPPROTO_TCP, TCP_USER_TIMEOUT), 0);  // refused: unset
  auto reply = (*link)->Send(getFrequency());
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  EXPECT_EQ((*reply)->get_frequency().frequency(), 0u);
}

}  // namespace
}  // namespace cli::link
