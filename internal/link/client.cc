#include "internal/link/client.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <string_view>
#include <thread>

#include "internal/link/dial_target.h"
#include "internal/link/liveness.h"

namespace cli::link {
namespace {

// A daemon that starts listening mid-dial should be reached within a fraction of a second,
// so reconnection attempts are paced tightly instead of by gRPC's growing back-off.
constexpr int kReconnectPaceMs = 100;

// A failed call's final status is at hand at once, unless the daemon's message could not
// be decoded: then the call is still open.
constexpr auto kFinalStatusGrace = std::chrono::milliseconds(250);
constexpr std::string_view kUndecodable =
    "rpc error: code = Internal desc = the daemon's message could not be decoded";
constexpr std::string_view kNoTrailers =
    "rpc error: code = Internal desc = server closed the stream without sending trailers";

// Parsing a reply clears the message first, so a reply that still holds this id after a
// failed read was never decoded: no message came at all.
constexpr std::string_view kUnreadMark = "\xff unread";

grpc::ChannelArguments channelOptions(const Liveness& liveness) {
  grpc::ChannelArguments args;
  // A private subchannel per link: a closed link really closes its connection, and a new
  // link never inherits the back-off state of an old one.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kReconnectPaceMs);
  args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, kReconnectPaceMs);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kReconnectPaceMs);
  // The address is dialled as resolved: http_proxy and its kin must not divert it.
  args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  ProbeDeadPeers(args, liveness);
  return args;
}

std::string codeName(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK:
      return "OK";
    case grpc::StatusCode::CANCELLED:
      return "Canceled";
    case grpc::StatusCode::UNKNOWN:
      return "Unknown";
    case grpc::StatusCode::INVALID_ARGUMENT:
      return "InvalidArgument";
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "DeadlineExceeded";
    case grpc::StatusCode::NOT_FOUND:
      return "NotFound";
    case grpc::StatusCode::ALREADY_EXISTS:
      return "AlreadyExists";
    case grpc::StatusCode::PERMISSION_DENIED:
      return "PermissionDenied";
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return "ResourceExhausted";
    case grpc::StatusCode::FAILED_PRECONDITION:
      return "FailedPrecondition";
    case grpc::StatusCode::ABORTED:
      return "Aborted";
    case grpc::StatusCode::OUT_OF_RANGE:
      return "OutOfRange";
    case grpc::StatusCode::UNIMPLEMENTED:
      return "Unimplemented";
    case grpc::StatusCode::INTERNAL:
      return "Internal";
    case grpc::StatusCode::UNAVAILABLE:
      return "Unavailable";
    case grpc::StatusCode::DATA_LOSS:
      return "DataLoss";
    case grpc::StatusCode::UNAUTHENTICATED:
      return "Unauthenticated";
    default:
      return "Code(" + std::to_string(static_cast<int>(code)) + ")";
  }
}

gpr_timespec monotonicDeadline(const Context& ctx) {
  const auto left =
      std::chrono::duration_cast<std::chrono::nanoseconds>(ctx.deadline() - Context::Clock::now());
  return gpr_time_add(gpr_now(GPR_CLOCK_MONOTONIC),
                      gpr_time_from_nanos(std::max<std::int64_t>(left.count(), 0), GPR_TIMESPAN));
}

}  // namespace

Result<std::unique_ptr<Client>> Client::Dial(const Context& ctx, const std::string& address,
                                             const Liveness& liveness) {
  const std::optional<std::string> target = DialTarget(address);
  if (!target) {
    // No daemon can answer there: the attempt fails as one that nobody answers does.
    std::this_thread::sleep_until(ctx.deadline());
    return ctx.Err();
  }
  auto conn = grpc::CreateCustomChannel(*target, grpc::InsecureChannelCredentials(),
                                        channelOptions(liveness));
  if (!conn->WaitForConnected(monotonicDeadline(ctx))) return ctx.Err();

  std::unique_ptr<Client> link(new Client(std::move(conn)));
  link->stream_ = link->client_->Connect(&link->call_);
  return link;
}

Client::Client(std::shared_ptr<grpc::Channel> conn)
    : conn_(std::move(conn)), client_(receiver::v1::ReceiverService::NewStub(conn_)) {}

Client::~Client() { Close(); }

Result<const ServerMessage*> Client::Send(const ClientMessage& request) {
  if (finished_ || !stream_) return Error("rpc error: code = Canceled desc = link is closed");
  if (!stream_->Write(request)) return streamError();
  reply_.set_request_id(kUnreadMark.data(), kUnreadMark.size());
  if (stream_->Read(&reply_)) return &reply_;
  return streamError();
}

Error Client::streamError() {
  // A read also fails on a message that cannot be decoded, and then the call stays open
  // and its final status never comes: if none has come after a moment, end the call.
  std::promise<void> finished;
  std::atomic<bool> cancelled{false};
  std::thread watchdog([&, done = finished.get_future()] {
    if (done.wait_for(kFinalStatusGrace) == std::future_status::timeout) {
      cancelled = true;
      call_.TryCancel();
    }
  });
  const grpc::Status status = stream_->Finish();
  finished.set_value();
  watchdog.join();
  finished_ = true;
  if (cancelled) {
    return Error(std::string(reply_.request_id() == kUnreadMark ? kNoTrailers : kUndecodable));
  }
  std::string desc = status.error_message();
  if (status.ok() && desc.empty()) desc = "stream ended by the daemon";
  return Error("rpc error: code = " + codeName(status.error_code()) + " desc = " + desc);
}

void Client::Close() {
  if (stream_ && !finished_) {
    call_.TryCancel();
    stream_->Finish();
    finished_ = true;
  }
  stream_.reset();
  client_.reset();
  conn_.reset();
}

}  // namespace cli::link
