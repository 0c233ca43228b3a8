// The console against a daemon that answers one request with every short sequence of
// frames it could send: nothing, a reply, two replies, a message that cannot be decoded,
// or a reply and then such a message; each followed by a status, a stream ended without
// one, a reset, a GOAWAY, a closed connection, or silence. Whatever comes, each command
// ends with a reply or with an error and a rebuilt link, "exit" and the end of input are
// obeyed, and only a daemon that stays silent with the stream open is waited for.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

std::string frequencyReply(std::uint32_t frequency) {
  receiver::v1::ServerMessage reply;
  reply.mutable_get_frequency()->set_frequency(frequency);
  return reply.SerializeAsString();
}

// The misbehaving connection's first and second replies, and the well-behaved
// connections' reply: each shows which message a command was given.
const std::string kFirst = frequencyReply(1);
const std::string kSecond = frequencyReply(2);
const std::string kHealthy = frequencyReply(3);
const std::string kGarbled = "\xff\xff\xff";  // field 0 in a truncated varint

enum class Answer { kNothing, kReply, kTwoReplies, kUndecodable, kReplyThenUndecodable };
enum class Ending { kOkStatus, kErrorStatus, kNoStatus, kReset, kGoAway, kClosed, kSilence };

// The frames that carry `answer`, their headers first, on `stream`.
std::string framesOf(Answer answer, std::uint32_t stream) {
  const std::string headers = h2::ResponseHeaders(stream);
  switch (answer) {
    case Answer::kNothing:
      return headers;
    case Answer::kReply:
      return headers + h2::Message(stream, kFirst);
    case Answer::kTwoReplies:
      return headers + h2::Message(stream, kFirst) + h2::Message(stream, kSecond);
    case Answer::kUndecodable:
      return headers + h2::Message(stream, kGarbled);
    case Answer::kReplyThenUndecodable:
      return headers + h2::Message(stream, kFirst) + h2::Message(stream, kGarbled);
  }
  return "";
}

std::string framesOf(Ending ending, std::uint32_t stream) {
  constexpr std::uint32_t kInternalError = 2;
  switch (ending) {
    case Ending::kOkStatus:
      return h2::Trailers(stream, 0);
    case Ending::kErrorStatus:
      return h2::Trailers(stream, 14, "device busy");
    case Ending::kNoStatus:
      return h2::EndWithoutTrailers(stream);
    case Ending::kReset:
      return h2::RstStream(stream, kInternalError);
    case Ending::kGoAway:
      return h2::GoAway(0, kInternalError, "going away");
    case Ending::kClosed:
    case Ending::kSilence:
      return "";
  }
  return "";
}

// What one typed "get" comes to.
struct Outcome {
  enum Kind { kPrints, kFails, kWaits } kind;
  std::string text;  // the reply line, or the error's text
};
Outcome prints(std::uint32_t frequency) {
  return {Outcome::kPrints, "frequency=" + std::to_string(frequency) + " MHz"};
}
Outcome fails(std::string why) { return {Outcome::kFails, std::move(why)}; }
const Outcome kWaits{Outcome::kWaits, ""};

const std::string kOkStatusError = "rpc error: code = OK desc = stream ended by the daemon";
const std::string kErrorStatusError = "rpc error: code = Unavailable desc = device busy";
const std::string kNoStatusError =
    "rpc error: code = Internal desc = server closed the stream without sending trailers";
const std::string kResetError =
    "rpc error: code = Internal desc = Received RST_STREAM with error code 2";
const std::string kGoAwayError = "rpc error: code = Unavailable desc = GOAWAY received";
const std::string kClosedError = "rpc error: code = Unavailable desc = Socket closed";
const std::string kUndecodableError =
    "rpc error: code = Internal desc = the daemon's message could not be decoded";

// The whole transcript of a console at `address` whose typed commands come to `outcomes`;
// every lost link is followed by a greeting on a well-behaved connection.
std::string transcript(const std::string& address, const std::vector<Outcome>& outcomes) {
  std::string out = testkit::Greeting(address);
  for (const Outcome& outcome : outcomes) {
    out += "> ";
    if (outcome.kind == Outcome::kWaits) return out;
    if (outcome.kind == Outcome::kPrints) {
      out += outcome.text + "\n";
    } else {
      out += "error: " + outcome.text + "\n" + std::string(testkit::kLost) +
             testkit::Greeting(address);
    }
  }
  return out + "> ";
}

// `text` with the greeting and the lost-link line named, so that a failure reads plainly.
std::string readable(std::string text, const std::string& address) {
  const auto name = [&](const std::string& what, const std::string& as) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
      text.replace(at, what.size(), as);
    }
  };
  name(testkit::Greeting(address), "[greeting]\n");
  name(std::string(testkit::kLost), "[link lost]\n");
  return text;
}

struct Case {
  Answer answer;
  Ending ending;
  std::vector<Outcome> outcomes;  // of "get" commands typed one after another
};

std::string nameOf(const Case& c) {
  const char* answers[] = {"nothing", "a reply", "two replies", "an undecodable message",
                           "a reply then an undecodable message"};
  const char* endings[] = {"an OK status", "an error status",     "no status", "RST_STREAM",
                           "GOAWAY",       "a closed connection", "silence"};
  return std::string(answers[static_cast<int>(c.answer)]) + ", then " +
         endings[static_cast<int>(c.ending)];
}

const Outcome kHealthy3 = prints(3);

TEST(Frames, EveryShortAnswerEndsInAReplyOrARebuiltLink) {
  // clang-format off
  const std::vector<Case> cases = {
    {Answer::kNothing, Ending::kOkStatus, {fails(kOkStatusError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kNothing, Ending::kErrorStatus, {fails(kErrorStatusError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kNothing, Ending::kNoStatus, {fails(kNoStatusError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kNothing, Ending::kReset, {fails(kResetError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kNothing, Ending::kGoAway, {fails(kGoAwayError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kNothing, Ending::kClosed, {fails(kClosedError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kNothing, Ending::kSilence, {kWaits}},

    {Answer::kReply, Ending::kOkStatus, {prints(1), fails(kOkStatusError), kHealthy3, kHealthy3}},
    {Answer::kReply, Ending::kErrorStatus, {prints(1), fails(kErrorStatusError), kHealthy3, kHealthy3}},
    {Answer::kReply, Ending::kNoStatus, {prints(1), fails(kNoStatusError), kHealthy3, kHealthy3}},
    {Answer::kReply, Ending::kReset, {prints(1), fails(kResetError), kHealthy3, kHealthy3}},
    {Answer::kReply, Ending::kGoAway, {prints(1), fails(kGoAwayError), kHealthy3, kHealthy3}},
    {Answer::kReply, Ending::kClosed, {prints(1), fails(kClosedError), kHealthy3, kHealthy3}},
    {Answer::kReply, Ending::kSilence, {prints(1), kWaits}},

    {Answer::kTwoReplies, Ending::kOkStatus, {prints(1), fails(kOkStatusError), kHealthy3, kHealthy3}},
    {Answer::kTwoReplies, Ending::kErrorStatus, {prints(1), fails(kErrorStatusError), kHealthy3, kHealthy3}},
    {Answer::kTwoReplies, Ending::kNoStatus, {prints(1), prints(2), fails(kNoStatusError), kHealthy3}},
    {Answer::kTwoReplies, Ending::kReset, {prints(1), fails(kResetError), kHealthy3, kHealthy3}},
    {Answer::kTwoReplies, Ending::kGoAway, {prints(1), fails(kGoAwayError), kHealthy3, kHealthy3}},
    {Answer::kTwoReplies, Ending::kClosed, {prints(1), fails(kClosedError), kHealthy3, kHealthy3}},
    {Answer::kTwoReplies, Ending::kSilence, {prints(1), prints(2), kWaits}},

    {Answer::kUndecodable, Ending::kOkStatus, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kUndecodable, Ending::kErrorStatus, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kUndecodable, Ending::kNoStatus, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kUndecodable, Ending::kReset, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kUndecodable, Ending::kGoAway, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kUndecodable, Ending::kClosed, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}},
    {Answer::kUndecodable, Ending::kSilence, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}},

    {Answer::kReplyThenUndecodable, Ending::kOkStatus, {prints(1), fails(kOkStatusError), kHealthy3, kHealthy3}},
    {Answer::kReplyThenUndecodable, Ending::kErrorStatus, {prints(1), fails(kErrorStatusError), kHealthy3, kHealthy3}},
    {Answer::kReplyThenUndecodable, Ending::kNoStatus, {prints(1), fails(kUndecodableError), kHealthy3, kHealthy3}},
    {Answer::kReplyThenUndecodable, Ending::kReset, {prints(1), fails(kResetError), kHealthy3, kHealthy3}},
    {Answer::kReplyThenUndecodable, Ending::kGoAway, {prints(1), fails(kGoAwayError), kHealthy3, kHealthy3}},
    {Answer::kReplyThenUndecodable, Ending::kClosed, {prints(1), fails(kClosedError), kHealthy3, kHealthy3}},
    {Answer::kReplyThenUndecodable, Ending::kSilence, {prints(1), fails(kUndecodableError), kHealthy3, kHealthy3}},
  };
  // clang-format on
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(nameOf(c));
    const bool by_exit =
        row++ % 2 == 0;  // every other row ends at "exit", the rest at the end of input
    int connections = 0;
    std::atomic<bool> console_closed{false};  // the misbehaving connection, by the console
    auto peer = testkit::TcpPeer::Start([&](int fd, const std::atomic<bool>& stopping) {
      h2::Connection connection(fd, stopping);
      if (!connection.Greet()) return;
      if (++connections > 1) return h2::AnswerEveryRequest(connection, kHealthy);
      const std::optional<std::uint32_t> stream = connection.NextRequest();
      if (!stream) return;
      connection.Send(framesOf(c.answer, *stream) + framesOf(c.ending, *stream));
      // A closed connection ends with FIN: closing a socket with unread input would send
      // a reset instead, and that would race the console's next request.
      if (c.ending == Ending::kClosed) ::shutdown(fd, SHUT_WR);
      connection.Drain();
      console_closed = true;
    });
    ASSERT_TRUE(peer.ok()) << peer.error().text();
    const std::string address = (*peer)->address();
    auto cli = ChildProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", address});
    ASSERT_TRUE(cli.ok()) << cli.error().text();
    // Each command is typed once the one before has been answered, as an operator types:
    // whatever the daemon sent before has arrived by then, so no row races its close.
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
      if (!(*cli)->WaitForOutput("> ", milliseconds(10000), static_cast<int>(i) + 1)) break;
      // A daemon that closed its connection after its answer is seen to have closed it
      // before the next command, as it is when an operator types: the console has closed
      // its end too. (Typed at once, the command may still go out before the close is
      // read, and then be answered by what the daemon had sent before.)
      if (c.ending == Ending::kClosed && i > 0) {
        for (int waited = 0; !console_closed && waited < 1000; ++waited) {
          std::this_thread::sleep_for(milliseconds(10));
        }
        EXPECT_TRUE(console_closed) << "the console kept a closed connection open";
      }
      (*cli)->Type("get\n");
      if (c.outcomes[i].kind == Outcome::kWaits) break;
    }
    const std::string expected = transcript(address, c.outcomes);
    if (c.outcomes.back().kind == Outcome::kWaits) {
      (*cli)->WaitForOutput(expected, milliseconds(10000));
      EXPECT_FALSE((*cli)->Wait(milliseconds(500)).has_value()) << "a silent daemon is waited for";
      EXPECT_EQ(readable((*cli)->out(), address), readable(expected, address));
      continue;
    }
    if (by_exit) {
      (*cli)->Type("exit\n");
    } else {
      (*cli)->CloseInput();
    }
    EXPECT_EQ((*cli)->Wait(milliseconds(20000)), 0) << "the console did not end by itself";
    EXPECT_EQ(readable((*cli)->out(), address), readable(expected, address));
    EXPECT_EQ((*cli)->err(), "");
  }
}

}  // namespace
}  // namespace cli
