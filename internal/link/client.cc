#include "internal/link/client.h"

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>
#include <grpcpp/support/proto_buffer_reader.h>
#include <grpcpp/support/sync_stream.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/link/dial_target.h"
#include "internal/link/grpc_version.h"
#include "internal/link/pb/receiver.grpc.pb.h"

namespace cli::link {
namespace {

// A daemon that starts listening mid-dial should be reached within a fraction of a second,
// so a refused connection is tried again this soon instead of after gRPC's growing
// back-off.
constexpr int kReconnectPaceMs = 100;

constexpr std::string_view kUndecodable =
    "rpc error: code = Internal desc = the daemon's message could not be decoded";
constexpr std::string_view kNoTrailers =
    "rpc error: code = Internal desc = server closed the stream without sending trailers";
constexpr std::string_view kClosed = "rpc error: code = Canceled desc = link is closed";

// `connect_limit`: how long one connection may take to set up (TCP and HTTP/2 handshakes).
grpc::ChannelArguments channelOptions(const Liveness& liveness,
                                      std::chrono::milliseconds connect_limit) {
  grpc::ChannelArguments args;
  // A private subchannel per link: a closed link really closes its connection, and a new
  // link never inherits the back-off state of an old one.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kReconnectPaceMs);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kReconnectPaceMs);
  // gRPC abandons a connection that is not ready within the larger of the back-off and
  // this minimum: a slow link's handshake gets the whole dial limit, not 100 ms (which
  // would start a new connection ten times a second and never finish one).
  args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS,
              static_cast<int>(std::max(connect_limit.count(), std::int64_t{kReconnectPaceMs})));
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

// gRPC's side of a link. Replies are read as bytes and parsed here, so that a reply that
// cannot be decoded is known as such at once: gRPC would report it as a failed read, like
// the end of the stream, and leave the call open.
class Client::Call {
 public:
  using Stream = grpc::ClientReaderWriter<ClientMessage, grpc::ByteBuffer>;

  explicit Call(std::shared_ptr<grpc::Channel> channel) : channel_(std::move(channel)) {
    // The generated stub's Connect, with the reply side typed as bytes.
    const grpc::internal::RpcMethod connect(kConnectMethod,
                                            grpc::internal::RpcMethod::BIDI_STREAMING, channel_);
    stream_.reset(
        grpc::internal::ClientReaderWriterFactory<ClientMessage, grpc::ByteBuffer>::Create(
            channel_.get(), connect, &context_));
  }

  Result<const ServerMessage*> Exchange(const ClientMessage& request, ServerMessage& reply) {
    if (finished_) return Error(std::string(kClosed), ErrorKind::kCanceled);
    if (!stream_->Write(request)) return finalError();
    if (!stream_->Read(&bytes_)) return finalError();
    if (!decode(bytes_, reply)) {
      End();
      return Error(std::string(kUndecodable), ErrorKind::kRefused);
    }
    return &reply;
  }

  // Cancels the call unless it has ended, and collects its final status.
  void End() {
    if (finished_) return;
    context_.TryCancel();
    stream_->Finish();
    finished_ = true;
  }

 private:
  static constexpr const char* kConnectMethod = "/receiver.v1.ReceiverService/Connect";

  // As gRPC itself parses a message: straight from the buffer's slices.
  static bool decode(grpc::ByteBuffer& bytes, ServerMessage& reply) {
    grpc::ProtoBufferReader reader(&bytes);
    return reply.ParseFromZeroCopyStream(&reader);
  }

  // The error that ended the stream, from the call's final status. gRPC delivers the
  // status only once every message before it has been read, so what the daemon sent
  // before it ended the stream (more replies than requests) is read and dropped first.
  // Then the writing side is closed: a status the daemon sent is kept, and one it never
  // sent is reported instead of awaited.
  Error finalError() {
    while (stream_->Read(&bytes_)) {
    }
    stream_->WritesDone();
    const grpc::Status status = stream_->Finish();
    finished_ = true;
    if (status.error_code() == grpc::StatusCode::UNKNOWN &&
        status.error_message().starts_with(kGrpcNoStatusText)) {
      return Error(std::string(kNoTrailers), ErrorKind::kLinkEnded);
    }
    std::string desc = status.error_message();
    if (status.ok() && desc.empty()) desc = "stream ended by the daemon";
    return Error("rpc error: code = " + codeName(status.error_code()) + " desc = " + desc,
                 ErrorKind::kLinkEnded);
  }

  std::shared_ptr<grpc::Channel> channel_;
  grpc::ClientContext context_;
  std::unique_ptr<Stream> stream_;
  grpc::ByteBuffer bytes_;  // the latest reply as it came, reused
  bool finished_ = false;   // the call's final status has been collected
};

Result<std::unique_ptr<Client>> Client::Dial(const Context& ctx, const std::string& address,
                                             const Liveness& liveness) {
  const std::optional<std::string> target = DialTarget(address);
  if (!target) {
    // No daemon can answer there: the attempt fails as one that nobody answers does.
    std::this_thread::sleep_until(ctx.deadline());
    return ctx.Err();
  }
  const auto connect_limit =
      std::chrono::duration_cast<std::chrono::milliseconds>(ctx.deadline() - Context::Clock::now());
  auto channel = grpc::CreateCustomChannel(*target, grpc::InsecureChannelCredentials(),
                                           channelOptions(liveness, connect_limit));
  if (!channel->WaitForConnected(monotonicDeadline(ctx))) return ctx.Err();
  return std::unique_ptr<Client>(new Client(std::make_unique<Call>(std::move(channel))));
}

Client::Client(std::unique_ptr<Call> call) : call_(std::move(call)) {}

Client::~Client() { Close(); }

Result<const ServerMessage*> Client::Send(const ClientMessage& request) {
  if (!call_) return Error(std::string(kClosed), ErrorKind::kCanceled);
  return call_->Exchange(request, reply_);
}

void Client::Close() {
  if (call_) call_->End();
  call_.reset();
}

}  // namespace cli::link
