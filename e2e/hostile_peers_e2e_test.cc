// The console against peers that are not well-behaved daemons: a reply that declares
// gigabytes, a header without end, floods of frames, handshakes that fail. Whatever the
// peer sends, the console answers every command (a reply, or an error and a rebuilt link),
// obeys "exit", stays within bounds of memory and processor time, and draws no more than
// a few connections from the peer.
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "internal/link/pb/receiver.pb.h"
#include "testkit/child_process.h"
#include "testkit/http2_peer.h"
#include "testkit/tcp_peer.h"
#include "testkit/transcript.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using testkit::ChildProcess;
namespace h2 = testkit::h2;

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's shadow and quarantine make every process several times larger, and
// its checks make each link's start cost several times more processor time.
constexpr long kPeakLimitKiB = 1024 * 1024;
constexpr double kCoreShareLimit = 0.25;
#else
constexpr long kPeakLimitKiB = 64 * 1024;
constexpr double kCoreShareLimit = 0.1;
#endif

std::string frequencyReply(std::uint32_t frequency) {
  receiver::v1::ServerMessage reply;
  reply.mutable_get_frequency()->set_frequency(frequency);
  return reply.SerializeAsString();
}

// The largest peak resident memory of the console plus that of the link process it runs at
// a time, looking every 20 ms until stopped.
class PeakSampler {
 public:
  explicit PeakSampler(const ChildProcess& console)
      : thread_([this, &console] { sample(console); }) {}
  ~PeakSampler() { Stop(); }

  long Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return own_peak_ + children_peak_;
  }

 private:
  void sample(const ChildProcess& console) {
    while (!stopping_) {
      own_peak_ = std::max(own_peak_, console.PeakResidentKiB());
      children_peak_ = std::max(children_peak_, console.ChildrenPeakResidentKiB());
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  std::atomic<bool> stopping_{false};
  long own_peak_ = 0;
  long children_peak_ = 0;
  std::thread thread_;
};

constexpr std::uint32_t kHealthyFrequency = 7;

// How the first connection misbehaves; every later one is served by a well-behaved daemon.
using Misbehaviour = std::function<void(h2::Connection&)>;

struct Case {
  const char* name;
  Misbehaviour misbehave;
  int commands;          // "get" typed one after another, each once the one before was answered
  bool keeps_answering;  // the misbehaving connection answers commands between its junk
  double cpu_limit_s;    // processor time of the whole run, the link processes included
};

TEST(HostilePeers, EveryCommandIsAnsweredExitIsObeyedAndUseIsBounded) {
  const std::string reply = frequencyReply(kHealthyFrequency);
  const std::string priority = h2::Frame(h2::kPriority, 0, 1, std::string(5, '\0'));
  const std::string unknown = h2::Frame(0x20, 0, 0, "abcd");
  const std::string empty_data = h2::Frame(h2::kData, 0, 1, "");
  // clang-format off
  const Case cases[] = {
    {"a reply declared 4 GiB long, sent as fast as the windows allow",
     [](h2::Connection& c) { h2::DeclareAHugeMessage(c); }, 3, false, 6},
    {"a 16 MB header value",
     [](h2::Connection& c) { h2::SendAHugeHeader(c, 16 << 20, 0); }, 3, false, 6},
    // (Each piece costs a parse of all that came before, so the faster the trickle, the
    // sooner the processor limit ends it: at 25 kB/s, after 30 to 55 s on an idle machine.)
    {"a header value trickled without end at 50 kB/s",
     [](h2::Connection& c) { h2::SendAHugeHeader(c, std::size_t{1} << 30, 50000); }, 3, false, 6},
    {"PRIORITY frames flooding between replies",
     [&](h2::Connection& c) { h2::AnswerAmidAFlood(c, reply, priority); }, 6, true, 60},
    {"unknown frames flooding between replies",
     [&](h2::Connection& c) { h2::AnswerAmidAFlood(c, reply, unknown); }, 6, true, 60},
    {"empty DATA frames flooding between replies",
     [&](h2::Connection& c) { h2::AnswerAmidAFlood(c, reply, empty_data); }, 6, true, 60},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> connections{0};
    auto peer = testkit::TcpPeer::Start([&](int fd, const std::atomic<bool>& stopping) {
      h2::Connection connection(fd, stopping);
      if (!connection.Greet()) return;
      if (++connections == 1) return c.misbehave(connection);
      h2::AnswerEveryRequest(connection, reply);
    });
    ASSERT_TRUE(peer.ok()) << peer.error().text();
    const std::string address = (*peer)->address();
    auto cli = ChildProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", address});
    ASSERT_TRUE(cli.ok()) << cli.error().text();
    PeakSampler peak(**cli);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE((*cli)->WaitForOutput("> ", milliseconds(20000)));
    int answered = 0;
    int failed = 0;
    for (int i = 0; i < c.commands; ++i) {
      (*cli)->Type("get\n");
      // Every command ends in a reply or an error, and the console is back at its prompt
      // (a header trickled without end is cut off by the processor-time limit).
      ASSERT_TRUE((*cli)->WaitForOutput("> ", milliseconds(120000), i + 2))
          << "command " << i + 1 << " got no answer:\n"
          << (*cli)->out();
    }
    (*cli)->Type("exit\n");
    EXPECT_EQ((*cli)->Wait(milliseconds(20000)), 0) << "exit was not obeyed";
    const long peak_kib = peak.Stop();
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string& out = (*cli)->out();
    for (std::size_t at = out.find("> frequency="); at != std::string::npos;
         at = out.find("> frequency=", at + 1)) {
      ++answered;
    }
    for (std::size_t at = out.find("> error: "); at != std::string::npos;
         at = out.find("> error: ", at + 1)) {
      ++failed;
    }
    EXPECT_EQ(answered + failed, c.commands) << out;
    if (!c.keeps_answering) {
      // The first exchange is refused at once; the rebuilt link answers the rest.
      EXPECT_EQ(failed, 1) << out;
      EXPECT_NE(out.find("\n" + std::string(testkit::kLost)), std::string::npos) << out;
    }
    EXPECT_LE(peak_kib, kPeakLimitKiB);
    EXPECT_LE((*cli)->CpuSeconds(), c.cpu_limit_s);
    EXPECT_EQ((*cli)->err(), "");
    const std::size_t error = out.find("> error: ");
    std::printf(
        "%-62s peak %5.1f MiB, cpu %5.2f s in %5.1f s, %d of %d answered, %d connections%s%s",
        c.name, static_cast<double>(peak_kib) / 1024, (*cli)->CpuSeconds(), wall_s, answered,
        c.commands, connections.load(), error == std::string::npos ? "" : "; ",
        error == std::string::npos
            ? "\n"
            : out.substr(error + 2, out.find('\n', error) - error - 1).c_str());
  }
}

// The limits leave room for the largest reply gRPC accepts (4 MiB), however often it comes.
TEST(HostilePeers, TheLargestReplyIsAccepted) {
  // A frequency, and an unknown field that takes the message to just under 4 MiB.
  receiver::v1::ServerMessage reply;
  reply.mutable_get_frequency()->set_frequency(kHealthyFrequency);
  reply.GetReflection()->MutableUnknownFields(&reply)->AddLengthDelimited(
      15, std::string((std::size_t{4} << 20) - 64, 'x'));
  const std::string bytes = reply.SerializeAsString();
  auto peer = testkit::TcpPeer::Start([&](int fd, const std::atomic<bool>& stopping) {
    h2::Connection connection(fd, stopping);
    if (connection.Greet()) h2::AnswerEveryRequest(connection, bytes);
  });
  ASSERT_TRUE(peer.ok()) << peer.error().text();
  auto cli = ChildProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", (*peer)->address()});
  ASSERT_TRUE(cli.ok()) << cli.error().text();
  PeakSampler peak(**cli);
  ASSERT_TRUE((*cli)->WaitForOutput("> ", milliseconds(20000)));
  constexpr int kCommands = 5;
  for (int i = 0; i < kCommands; ++i) {
    (*cli)->Type("get\n");
    ASSERT_TRUE((*cli)->WaitForOutput("> ", milliseconds(60000), i + 2)) << (*cli)->out();
  }
  (*cli)->Type("exit\n");
  EXPECT_EQ((*cli)->Wait(milliseconds(20000)), 0);
  const long peak_kib = peak.Stop();
  std::size_t answered = 0;
  for (std::size_t at = (*cli)->out().find("> frequency=7 MHz\n"); at != std::string::npos;
       at = (*cli)->out().find("> frequency=7 MHz\n", at + 1)) {
    ++answered;
  }
  EXPECT_EQ(answered, kCommands) << (*cli)->out();
  EXPECT_LE(peak_kib, kPeakLimitKiB);
  EXPECT_EQ((*cli)->err(), "");
  std::printf("a reply of 4 MiB, %d times: peak %.1f MiB\n", kCommands,
              static_cast<double>(peak_kib) / 1024);
}

// A peer that makes every link use up its processor time, while commands keep coming,
// costs a tenth of a core at most over a minute: each link after one that used up its
// budget gets a quarter as much, down to 20 ms, until a link is answered as a daemon answers.
TEST(HostilePeers, ARepeatOffenderCostsLittle) {
  auto peer = testkit::TcpPeer::Start([](int fd, const std::atomic<bool>& stopping) {
    h2::Connection connection(fd, stopping);
    if (connection.Greet()) h2::SendAHugeHeader(connection, std::size_t{1} << 30, 0);
  });
  ASSERT_TRUE(peer.ok()) << peer.error().text();
  // The real program and its real pauses, as an operator meets such a peer.
  auto cli = ChildProcess::Start({CLI_PATH, "-addr", (*peer)->address()});
  ASSERT_TRUE(cli.ok()) << cli.error().text();
  constexpr auto kMinute = std::chrono::seconds(60);
  const auto until = std::chrono::steady_clock::now() + kMinute;
  int prompts = 0;
  while (std::chrono::steady_clock::now() < until) {
    if ((*cli)->WaitForOutput("> ", milliseconds(100), prompts + 1)) {
      ++prompts;
      (*cli)->Type("get\n");  // a command at each prompt: each link meets the flood
    }
  }
  (*cli)->Signal(SIGINT);  // it may be waiting for the next link
  (*cli)->Wait(milliseconds(20000));
  const double cpu = (*cli)->CpuSeconds();
  std::printf(
      "every link flooded for a minute, commands typed at each prompt: cpu %.2f s, "
      "%d links\n",
      cpu, (*peer)->accepted());
  EXPECT_GE((*peer)->accepted(), 4);
  EXPECT_LE(cpu, kCoreShareLimit * 60);
  EXPECT_EQ((*cli)->err(), "");
}

// Peers that accept a connection and then fail the handshake. Each dial attempt tries
// again after a growing pause, so a peer draws only a few connections from one attempt.
TEST(HostilePeers, AFailingHandshakeDrawsFewConnectionsPerAttempt) {
  using Conversation = testkit::TcpPeer::Conversation;
  const auto answerAndClose = [](std::string bytes) -> Conversation {
    return [bytes](int fd, const std::atomic<bool>&) {
      if (!bytes.empty()) (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    };
  };
  const struct {
    const char* name;
    Conversation converse;
  } cases[] = {
      {"accepts and closes", answerAndClose("")},
      {"answers in HTTP/1.1", answerAndClose("HTTP/1.1 400 Bad Request\r\n\r\n")},
      {"answers as a TLS server", answerAndClose(std::string("\x15\x03\x03\x00\x02\x02\x46", 7))},
      {"closes after the preface",
       [](int fd, const std::atomic<bool>& stopping) {
         h2::Connection connection(fd, stopping);
         connection.ReadPreface();
       }},
      {"sends GOAWAY on every connection",
       [](int fd, const std::atomic<bool>& stopping) {
         h2::Connection connection(fd, stopping);
         if (connection.ReadPreface() && connection.Send(h2::GoAway(0, 0))) connection.Drain();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = testkit::TcpPeer::Start(c.converse);
    ASSERT_TRUE(peer.ok()) << peer.error().text();
    // The real program: one attempt is its whole dial limit.
    auto cli = ChildProcess::Start({CLI_PATH, "-addr", (*peer)->address()});
    ASSERT_TRUE(cli.ok()) << cli.error().text();
    ASSERT_TRUE((*cli)->WaitForOutput(testkit::kUnavailable, milliseconds(30000)));
    const int connections = (*peer)->accepted();
    (*cli)->Signal(SIGINT);  // a console still waiting for its daemon reads no commands
    EXPECT_EQ((*cli)->Wait(milliseconds(20000)), 128 + SIGINT);
    EXPECT_GE(connections, 1);
    EXPECT_LE(connections, 10);
    EXPECT_EQ((*cli)->err(), "");
    std::printf("%-40s %d connections in one attempt\n", c.name, connections);
  }
}

}  // namespace
}  // namespace cli
