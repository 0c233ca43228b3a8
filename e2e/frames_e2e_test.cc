// The console against a daemon on a stack of its own that answers one request with every
// short sequence of frames it could send: nothing, one or two replies, messages that cannot
// be decoded, messages flagged and encoded every way gRPC's framing allows and some it does
// not, statuses missing, odd or repeated, and each way a stream can end. Whatever comes,
// each command ends with a reply or with an error and a rebuilt link, never with a reply
// the daemon sent before it ended the stream; "exit" and the end of input are obeyed, only a
// daemon that stays silent with the stream open is waited for, and nothing reaches
// standard error.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <zlib.h>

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

// A get_frequency reply; `padding` bytes more in an unknown field, which a reader skips.
std::string frequencyReply(std::uint32_t frequency, std::size_t padding = 0) {
  receiver::v1::ServerMessage reply;
  reply.mutable_get_frequency()->set_frequency(frequency);
  std::string bytes = reply.SerializeAsString();
  if (padding == 0) return bytes;
  bytes += "\x9a\x06";  // field 99, length-delimited
  std::size_t size = padding;
  for (; size >= 0x80; size >>= 7) bytes += static_cast<char>(0x80 | (size & 0x7f));
  bytes += static_cast<char>(size);
  return bytes + std::string(padding, 'p');
}

// The misbehaving connection's first and second replies, and the well-behaved
// connections' reply: each shows which message a command was given.
const std::string kFirst = frequencyReply(1);
const std::string kSecond = frequencyReply(2);
const std::string kHealthy = frequencyReply(3);
const std::string kGarbled = "\xff\xff\xff";  // field 0 in a truncated varint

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
const Outcome kHealthy3 = prints(3);

const std::string kOkStatusError = "rpc error: code = OK desc = stream ended by the daemon";
const std::string kErrorStatusError = "rpc error: code = Unavailable desc = device busy";
const std::string kNoStatusError = "rpc error: code = Unknown desc = No status received";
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

// One misbehaving daemon: what its first connection does once the first request has come,
// and what the "get" commands typed one after another come to.
struct Row {
  std::string name;
  std::function<void(h2::Connection&, std::uint32_t stream)> answer;
  std::vector<Outcome> outcomes;
  bool closes = false;  // the daemon closes the connection after its answer
};

// Plays `row`, ending the console at "exit" or at the end of input.
void play(const Row& row, bool by_exit) {
  SCOPED_TRACE(row.name);
  int connections = 0;
  std::atomic<bool> console_closed{false};  // the misbehaving connection, by the console
  auto peer = testkit::TcpPeer::Start([&](int fd, const std::atomic<bool>& stopping) {
    h2::Connection connection(fd, stopping);
    if (!connection.Greet()) return;
    if (++connections > 1) return h2::AnswerEveryRequest(connection, kHealthy);
    const std::optional<std::uint32_t> stream = connection.NextRequest();
    if (!stream) return;
    row.answer(connection, *stream);
    // A closed connection ends with FIN: closing a socket with unread input would send
    // a reset instead, and that would race the console's next request.
    if (row.closes) ::shutdown(fd, SHUT_WR);
    connection.Drain();
    console_closed = true;
  });
  ASSERT_TRUE(peer.ok()) << peer.error().text();
  const std::string address = (*peer)->address();
  auto cli = ChildProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", address});
  ASSERT_TRUE(cli.ok()) << cli.error().text();
  // Each command is typed once the one before has been answered, as an operator types:
  // whatever the daemon sent before has arrived by then, so no row races its close.
  for (std::size_t i = 0; i < row.outcomes.size(); ++i) {
    if (!(*cli)->WaitForOutput("> ", milliseconds(10000), static_cast<int>(i) + 1)) break;
    // A daemon that closed its connection after its answer is seen to have closed it
    // before the next command, as it is when an operator types: the console has closed
    // its end too. (Typed at once, the command may still go out before the close is
    // read, and then be answered by what the daemon had sent before.)
    if (row.closes && i > 0) {
      for (int waited = 0; !console_closed && waited < 1000; ++waited) {
        std::this_thread::sleep_for(milliseconds(10));
      }
      EXPECT_TRUE(console_closed) << "the console kept a closed connection open";
    }
    (*cli)->Type("get\n");
    if (row.outcomes[i].kind == Outcome::kWaits) break;
  }
  const std::string expected = transcript(address, row.outcomes);
  if (row.outcomes.back().kind == Outcome::kWaits) {
    (*cli)->WaitForOutput(expected, milliseconds(10000));
    EXPECT_FALSE((*cli)->Wait(milliseconds(500)).has_value()) << "a silent daemon is waited for";
    EXPECT_EQ(readable(testkit::WithoutSlowFirstDials((*cli)->out()), address),
              readable(expected, address));
    EXPECT_EQ((*cli)->err(), "");
    return;
  }
  if (by_exit) {
    (*cli)->Type("exit\n");
  } else {
    (*cli)->CloseInput();
  }
  EXPECT_EQ((*cli)->Wait(milliseconds(20000)), 0) << "the console did not end by itself";
  EXPECT_EQ(readable(testkit::WithoutSlowFirstDials((*cli)->out()), address),
            readable(expected, address));
  EXPECT_EQ((*cli)->err(), "");
}

void playAll(const std::vector<Row>& rows) {
  bool by_exit = true;  // every other row ends at "exit", the rest at the end of input
  for (const Row& row : rows) {
    play(row, by_exit);
    by_exit = !by_exit;
  }
}

// Sends `frames` as the answer.
std::function<void(h2::Connection&, std::uint32_t)> sending(
    std::function<std::string(std::uint32_t stream)> frames) {
  return [frames](h2::Connection& connection, std::uint32_t stream) {
    connection.Send(frames(stream));
  };
}

// --- Every short answer, and every ending ---------------------------------------------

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

Row rowOf(Answer answer, Ending ending, std::vector<Outcome> outcomes) {
  const char* answers[] = {"nothing", "a reply", "two replies", "an undecodable message",
                           "a reply then an undecodable message"};
  const char* endings[] = {"an OK status", "an error status",     "no status", "RST_STREAM",
                           "GOAWAY",       "a closed connection", "silence"};
  return {std::string(answers[static_cast<int>(answer)]) + ", then " +
              endings[static_cast<int>(ending)],
          sending([=](std::uint32_t stream) {
            return framesOf(answer, stream) + framesOf(ending, stream);
          }),
          std::move(outcomes), ending == Ending::kClosed};
}

TEST(Frames, EveryShortAnswerEndsInAReplyOrARebuiltLink) {
  using A = Answer;
  using E = Ending;
  // clang-format off
  playAll({
    rowOf(A::kNothing, E::kOkStatus, {fails(kOkStatusError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kNothing, E::kErrorStatus, {fails(kErrorStatusError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kNothing, E::kNoStatus, {fails(kNoStatusError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kNothing, E::kReset, {fails(kResetError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kNothing, E::kGoAway, {fails(kGoAwayError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kNothing, E::kClosed, {fails(kClosedError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kNothing, E::kSilence, {kWaits}),

    rowOf(A::kReply, E::kOkStatus, {prints(1), fails(kOkStatusError), kHealthy3, kHealthy3}),
    rowOf(A::kReply, E::kErrorStatus, {prints(1), fails(kErrorStatusError), kHealthy3, kHealthy3}),
    rowOf(A::kReply, E::kNoStatus, {prints(1), fails(kNoStatusError), kHealthy3, kHealthy3}),
    rowOf(A::kReply, E::kReset, {prints(1), fails(kResetError), kHealthy3, kHealthy3}),
    rowOf(A::kReply, E::kGoAway, {prints(1), fails(kGoAwayError), kHealthy3, kHealthy3}),
    rowOf(A::kReply, E::kClosed, {prints(1), fails(kClosedError), kHealthy3, kHealthy3}),
    rowOf(A::kReply, E::kSilence, {prints(1), kWaits}),

    rowOf(A::kTwoReplies, E::kOkStatus, {prints(1), fails(kOkStatusError), kHealthy3, kHealthy3}),
    rowOf(A::kTwoReplies, E::kErrorStatus, {prints(1), fails(kErrorStatusError), kHealthy3, kHealthy3}),
    rowOf(A::kTwoReplies, E::kNoStatus, {prints(1), fails(kNoStatusError), kHealthy3, kHealthy3}),
    rowOf(A::kTwoReplies, E::kReset, {prints(1), fails(kResetError), kHealthy3, kHealthy3}),
    rowOf(A::kTwoReplies, E::kGoAway, {prints(1), fails(kGoAwayError), kHealthy3, kHealthy3}),
    rowOf(A::kTwoReplies, E::kClosed, {prints(1), fails(kClosedError), kHealthy3, kHealthy3}),
    // The stream is still open: whatever message comes next answers the next command.
    rowOf(A::kTwoReplies, E::kSilence, {prints(1), prints(2), kWaits}),

    rowOf(A::kUndecodable, E::kOkStatus, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kUndecodable, E::kErrorStatus, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kUndecodable, E::kNoStatus, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kUndecodable, E::kReset, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kUndecodable, E::kGoAway, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kUndecodable, E::kClosed, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}),
    rowOf(A::kUndecodable, E::kSilence, {fails(kUndecodableError), kHealthy3, kHealthy3, kHealthy3}),

    rowOf(A::kReplyThenUndecodable, E::kOkStatus, {prints(1), fails(kOkStatusError), kHealthy3, kHealthy3}),
    rowOf(A::kReplyThenUndecodable, E::kErrorStatus, {prints(1), fails(kErrorStatusError), kHealthy3, kHealthy3}),
    rowOf(A::kReplyThenUndecodable, E::kNoStatus, {prints(1), fails(kNoStatusError), kHealthy3, kHealthy3}),
    rowOf(A::kReplyThenUndecodable, E::kReset, {prints(1), fails(kResetError), kHealthy3, kHealthy3}),
    rowOf(A::kReplyThenUndecodable, E::kGoAway, {prints(1), fails(kGoAwayError), kHealthy3, kHealthy3}),
    rowOf(A::kReplyThenUndecodable, E::kClosed, {prints(1), fails(kClosedError), kHealthy3, kHealthy3}),
    rowOf(A::kReplyThenUndecodable, E::kSilence, {prints(1), fails(kUndecodableError), kHealthy3, kHealthy3}),
  });
  // clang-format on
}

// --- Where END_STREAM comes -------------------------------------------------------------

// `count` replies, the stream ended on the last DATA frame, on an empty DATA frame after
// it, or by trailers: a command typed after the end is never answered by what came before.
TEST(Frames, NoReplyIsTakenFromAStreamTheDaemonHasEnded) {
  enum class End { kOnLastData, kOnEmptyData, kOnTrailers };
  const auto row = [](int count, End end) {
    const char* ends[] = {"on the last DATA frame", "on an empty DATA frame", "on trailers"};
    return Row{std::to_string(count) + " replies, END_STREAM " + ends[static_cast<int>(end)],
               sending([=](std::uint32_t stream) {
                 std::string frames = h2::ResponseHeaders(stream);
                 for (int i = 1; i <= count; ++i) {
                   const bool last = i == count && end == End::kOnLastData;
                   frames += h2::Message(stream, frequencyReply(static_cast<std::uint32_t>(i)), 0,
                                         last ? h2::kEndStream : 0);
                 }
                 if (end == End::kOnEmptyData) frames += h2::EndWithoutTrailers(stream);
                 if (end == End::kOnTrailers) frames += h2::Trailers(stream, 0);
                 return frames;
               }),
               {}};
  };
  std::vector<Row> rows;
  for (const End end : {End::kOnLastData, End::kOnEmptyData, End::kOnTrailers}) {
    const std::string error = end == End::kOnTrailers ? kOkStatusError : kNoStatusError;
    if (end != End::kOnLastData) {
      rows.push_back(row(0, end));
      rows.back().outcomes = {fails(error), kHealthy3};
    }
    rows.push_back(row(1, end));
    rows.back().outcomes = {prints(1), fails(error), kHealthy3};
    rows.push_back(row(2, end));
    rows.back().outcomes = {prints(1), fails(error), kHealthy3};
  }
  playAll(rows);
}

// --- The compressed flag and the encoding -----------------------------------------------

// `message` compressed as gRPC's "gzip" or "deflate" encodings have it.
std::string compressed(std::string_view message, bool gzip) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 | (gzip ? 16 : 0), 8,
                         Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&zs, message.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.data()));
  zs.avail_in = static_cast<uInt>(message.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

const std::string kCompressedWithoutEncoding =
    "rpc error: code = Internal desc = a message flagged as compressed, with no encoding "
    "named that the console can decode";

TEST(Frames, EveryCompressedFlagAndEncoding) {
  enum class Encoding { kAbsent, kIdentity, kGzip, kDeflate, kUnknown };
  const char* names[] = {"", "identity", "gzip", "deflate", "br"};
  std::vector<Row> rows;
  for (const std::size_t padding : {std::size_t{0}, std::size_t{200'000}}) {
    for (const int flag : {0, 1, 2, 255}) {
      for (const Encoding encoding : {Encoding::kAbsent, Encoding::kIdentity, Encoding::kGzip,
                                      Encoding::kDeflate, Encoding::kUnknown}) {
        const std::string name = names[static_cast<int>(encoding)];
        const bool decodable = encoding == Encoding::kGzip || encoding == Encoding::kDeflate;
        const std::string plain = frequencyReply(7, padding);
        const std::string body =
            flag == 1 && decodable ? compressed(plain, encoding == Encoding::kGzip) : plain;
        Row row{"flag " + std::to_string(flag) + ", encoding '" + name + "', " +
                    std::to_string(body.size()) + " bytes, the stream left open",
                [=](h2::Connection& connection, std::uint32_t stream) {
                  std::vector<h2::Field> more;
                  if (encoding != Encoding::kAbsent) more.push_back({"grpc-encoding", name});
                  connection.Send(h2::ResponseHeaders(stream, more));
                  // Each request of this connection is answered with the same message.
                  for (std::optional<std::uint32_t> next = stream; next;
                       next = connection.NextRequest()) {
                    const auto flag_byte = static_cast<std::uint8_t>(flag);
                    if (!connection.SendData(*next, h2::LengthPrefixed(body, flag_byte))) return;
                  }
                },
                {}};
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", flag);
        if (flag == 0 || (flag == 1 && decodable)) {
          row.outcomes = {prints(7), prints(7)};
        } else if (flag == 1) {
          row.outcomes = {fails(kCompressedWithoutEncoding), kHealthy3};
        } else {
          row.outcomes = {
              fails("rpc error: code = Internal desc = Bad GRPC frame type 0x" + std::string(hex)),
              kHealthy3};
        }
        rows.push_back(std::move(row));
      }
    }
  }
  // A message that its encoding cannot decode: gRPC's error carries no code of its own.
  rows.push_back({"flag 1, encoding 'gzip', bytes that are not gzip",
                  sending([](std::uint32_t stream) {
                    return h2::ResponseHeaders(stream, {{"grpc-encoding", "gzip"}}) +
                           h2::Message(stream, kFirst, 1);
                  }),
                  {fails("rpc error: code = Unknown desc = Unexpected error decompressing data "
                         "for algorithm with enum value 2"),
                   kHealthy3}});
  playAll(rows);
}

// --- Statuses -----------------------------------------------------------------------------

TEST(Frames, EveryStatusAStreamCanEndWith) {
  struct Status {
    std::string name;
    std::vector<h2::Field> fields;
    std::string error;
  };
  const std::vector<Status> statuses = {
      {"no grpc-status", {}, "rpc error: code = Unknown desc = No status received"},
      {"no grpc-status, a grpc-message",
       {{"grpc-message", "gone"}},
       "rpc error: code = Unknown desc = No status received"},
      {"grpc-status 'abc'", {{"grpc-status", "abc"}}, "rpc error: code = Unknown desc = "},
      {"grpc-status ''", {{"grpc-status", ""}}, "rpc error: code = Unknown desc = "},
      {"grpc-status -1", {{"grpc-status", "-1"}}, "rpc error: code = Code(-1) desc = "},
      {"grpc-status 99",
       {{"grpc-status", "99"}, {"grpc-message", "odd"}},
       "rpc error: code = Code(99) desc = odd"},
      // gRPC keeps the last of a repeated field.
      {"grpc-status twice", {{"grpc-status", "14"}, {"grpc-status", "0"}}, kOkStatusError},
      {"grpc-message twice",
       {{"grpc-status", "9"}, {"grpc-message", "first"}, {"grpc-message", "second"}},
       "rpc error: code = FailedPrecondition desc = second"},
      {"a grpc-message that is not UTF-8",
       {{"grpc-status", "13"}, {"grpc-message", "%FF%FE bad"}},
       "rpc error: code = Internal desc = \xff\xfe bad"},
      {"a grpc-message with control characters",
       {{"grpc-status", "2"}, {"grpc-message", "a%0Ab%1B[31mc"}},
       "rpc error: code = Unknown desc = a\nb\x1b[31mc"},
  };
  std::vector<Row> rows;
  for (const Status& status : statuses) {
    rows.push_back({"trailers-only, " + status.name,
                    sending([=](std::uint32_t stream) {
                      return h2::ResponseHeaders(stream, status.fields, h2::kEndStream);
                    }),
                    {fails(status.error), kHealthy3}});
    rows.push_back({"a reply, then trailers with " + status.name,
                    sending([=](std::uint32_t stream) {
                      return h2::ResponseHeaders(stream) + h2::Message(stream, kFirst) +
                             h2::Trailers(stream, status.fields);
                    }),
                    {prints(1), fails(status.error), kHealthy3}});
  }
  playAll(rows);
}

}  // namespace
}  // namespace cli
