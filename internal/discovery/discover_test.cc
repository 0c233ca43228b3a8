// Discovery against a responder on loopback: the request is aimed at 127.0.0.1 rather
// than broadcast, so nothing leaves this machine.
#include "internal/discovery/discover.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <thread>

#include "internal/common/unique_fd.h"
#include "sim/discovery_responder.h"

namespace cli::discovery {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// INADDR_LOOPBACK is in host order, as Options::target expects; Discover does the swap.
constexpr Options kLoopback{.target = INADDR_LOOPBACK, .window = milliseconds(300)};

// A responder, or null after the test has been failed with the reason.
std::unique_ptr<sim::DiscoveryResponder> responder(sim::ResponderOptions options) {
  auto started = sim::DiscoveryResponder::Start(std::move(options));
  if (!started.ok()) {
    // ASSERT macros return without a value and do not compile in a function that returns one, so
    // the failure is recorded here and the caller tests for null.
    ADD_FAILURE() << started.error().text();
    return nullptr;
  }
  return std::move(started).value();
}

// Listing the directory opens a descriptor of its own, which is counted as well. Two counts each
// include it, so it cancels out when they are compared.
int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Discover, which must close every descriptor it opened on its way out.
Result<std::string> discover(const sim::DiscoveryResponder& from, const Options& options) {
  const int before = openDescriptors();
  // Longer than the windows used with this helper, so it is the window that ends a fruitless
  // search and not the context.
  Context ctx(milliseconds(5000));
  Result<std::string> found = Discover(ctx, from.port(), options);
  EXPECT_EQ(openDescriptors(), before);
  return found;
}

// Sends `datagram` to the responder and waits until it has it: whatever the responder
// received before is then all it will ever get.
void sendSentinel(const sim::DiscoveryResponder& to, const std::string& datagram) {
  const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(to.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(socket.get(), datagram.data(), datagram.size(), 0,
           reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Gives up after 5 s without a failure of its own; the caller's comparison of what was received
  // then fails.
  const auto deadline = Clock::now() + milliseconds(5000);
  while (to.Received().empty() || to.Received().back() != datagram) {
    if (Clock::now() > deadline) return;
    std::this_thread::yield();
  }
}

TEST(Discover, TakesTheFirstWellFormedReply) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    std::string want;
  };
  // An empty list of replies leaves the responder to its own answer. In the last case the buffer
  // of 256 bytes, less the 7 of the prefix, leaves 249 x's.
  const Case cases[] = {
      {"the daemon's own reply", {}, "127.0.0.1:50051"},
      {"first of several wins", {"TALVEN|10.0.0.1:1", "TALVEN|10.0.0.2:2"}, "10.0.0.1:1"},
      {"junk, bare prefix and white space are skipped",
       {"junk", "TALVEN|", "TALVEN| \t ", " \r\n", "", "talven|x:1", "TALVEN|host:7"},
       "host:7"},
      {"white space around the text and the address", {"\n TALVEN| host:7 \r\n"}, "host:7"},
      {"unicode white space", {"\u3000TALVEN|\u00a0h:1\u2003"}, "h:1"},
      {"address taken unchecked", {"TALVEN|not an address|x"}, "not an address|x"},
      {"long reply cut to 256 bytes", {"TALVEN|" + std::string(300, 'x')}, std::string(249, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto daemon = responder({.replies = c.replies});
    ASSERT_TRUE(daemon);
    Result<std::string> found = discover(*daemon, kLoopback);
    ASSERT_TRUE(found.ok()) << found.error().text();
    EXPECT_EQ(*found, c.want);
    // One request, however many replies were turned down: Discover does not send again while it
    // waits.
    EXPECT_EQ(daemon->Received(), std::vector<std::string>{"TALVEN_DISCOVER"});
  }
}

TEST(Discover, TimesOutWhenTheWindowCloses) {
  struct Case {
    const char* name;
    sim::ResponderOptions options;
  };
  // With junk every 5 ms, a window that began again at each datagram would not close, and the
  // search would run into the upper bound below.
  const Case cases[] = {
      {"only junk", {.replies = {"junk", "TALVEN|"}}},
      {"a flood of junk does not prolong the window",
       {.replies = {"junk"}, .junk_every = milliseconds(5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto daemon = responder(c.options);
    ASSERT_TRUE(daemon);
    const auto start = Clock::now();
    Result<std::string> found = discover(*daemon, kLoopback);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().text(), "discovery timeout");
    EXPECT_EQ(found.error().kind(), ErrorKind::kDeadlineExceeded);
    // The window is 300 ms; the bound allows 10 ms less.
    EXPECT_GE(took, milliseconds(290));
    EXPECT_LT(took, milliseconds(4000));  // well before the context's 5 s
  }
}

TEST(Discover, RealWindowIsTwoSeconds) {
  auto daemon = responder({.replies = {"junk"}});
  ASSERT_TRUE(daemon);
  const auto start = Clock::now();
  // Names the target alone, so the window is the default of 2000 ms from Options.
  Result<std::string> found = discover(*daemon, {.target = INADDR_LOOPBACK});
  const auto took = Clock::now() - start;
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().text(), "discovery timeout");
  EXPECT_EQ(found.error().kind(), ErrorKind::kDeadlineExceeded);
  EXPECT_GE(took, milliseconds(2000));
  EXPECT_LT(took, milliseconds(4500));  // before the context's 5 s
}

TEST(Discover, CancelledContextEndsTheSearchBetweenReplies) {
  // The context is looked at between replies, so junk has to keep arriving for the cancellation to
  // be noticed.
  auto daemon = responder({.replies = {"junk"}, .junk_every = milliseconds(20)});
  ASSERT_TRUE(daemon);
  Context ctx(milliseconds(5000));
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(100));
    ctx.Cancel();
  });
  const auto start = Clock::now();
  // Window and context both last 5 s and the cancellation comes after about 100 ms, so ending
  // within 4 s means that it was the cancellation that did it.
  Result<std::string> found =
      Discover(ctx, daemon->port(), {.target = INADDR_LOOPBACK, .window = milliseconds(5000)});
  // Joined before the assertions, since an ASSERT that returned past a running std::thread would
  // terminate the program.
  canceller.join();
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().text(), "context canceled");
  EXPECT_LT(Clock::now() - start, milliseconds(4000));  // before the window's 5 s
}

TEST(Discover, PortOutsideTheUdpRangeSendsNothing) {
  auto daemon = responder({});
  ASSERT_TRUE(daemon);
  // The last port, cut to 16 bits, is the responder's own again: 50052 + 65536 = 115588 would
  // become 50052. Without the range check, that request would arrive.
  for (const std::int64_t port :
       {std::int64_t{0}, std::int64_t{-1}, daemon->port() + std::int64_t{65536}}) {
    Context ctx(milliseconds(5000));
    Result<std::string> found = Discover(ctx, port, kLoopback);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().text(), "invalid discovery port " + std::to_string(port));
  }
  // A list holding the sentinel alone shows that no request came before it.
  sendSentinel(*daemon, "sentinel");
  EXPECT_EQ(daemon->Received(), std::vector<std::string>{"sentinel"});
}

// White space is trimmed before the prefix is looked for and again after it, but not inside: "
// TALVEN |a:1" is no reply. One prefix is taken off, so a second one belongs to the address.
TEST(ParseReply, PrefixAndTrimming) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"TALVEN|a:1", "a:1"},           {" TALVEN| a:1 ", "a:1"},
      {"TALVEN|", std::nullopt},       {"TALVEN", std::nullopt},
      {" TALVEN |a:1", std::nullopt},  {"xTALVEN|a:1", std::nullopt},
      {"TALVEN|TALVEN|a", "TALVEN|a"},
  };
  for (const auto& [datagram, want] : cases) EXPECT_EQ(ParseReply(datagram), want) << datagram;
}

}  // namespace
}  // namespace cli::discovery
