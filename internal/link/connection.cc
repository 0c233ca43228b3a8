#include "internal/link/connection.h"

#include <grpc/grpc.h>
#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/resource_quota.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>
#include <grpcpp/support/sync_stream.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/link/grpc_version.h"
#include "internal/link/inbound_watch.h"
#include "internal/link/socket_liveness.h"

// The flags of the last message a call received, as gRPC's core library keeps them for its
// tests (src/core/lib/surface/call_test_only.h, not installed); declared here as the gRPC
// release that grpc_version.h names has it. GRPC_WRITE_INTERNAL_COMPRESS (transport.h) is set
// on a message flagged as compressed that no encoding decompressed.
uint32_t grpc_call_test_only_get_message_flags(grpc_call* call);

namespace cli::link {
namespace {

// A message's bytes as they cross the link: a request is handed to gRPC without first
// being copied into a buffer of the link's own, and a reply is taken from gRPC straight
// into what goes to the console.
struct RequestBytes {
  std::string_view bytes;
};
struct ReplyBytes {
  std::string* out;  // appended to; null: dropped
};

}  // namespace
}  // namespace cli::link

template <>
class grpc::SerializationTraits<cli::link::RequestBytes> {
 public:
  static grpc::Status Serialize(const cli::link::RequestBytes& message, grpc::ByteBuffer* buffer,
                                bool* own_buffer) {
    grpc::Slice bytes(message.bytes.data(), message.bytes.size());
    grpc::ByteBuffer made(&bytes, 1);
    buffer->Swap(&made);
    *own_buffer = true;
    return grpc::Status::OK;
  }
};

template <>
class grpc::SerializationTraits<cli::link::ReplyBytes> {
 public:
  static grpc::Status Deserialize(grpc::ByteBuffer* buffer, cli::link::ReplyBytes* message) {
    if (message->out != nullptr) {
      grpc::Slice whole;  // a reply as it came is mostly a single slice
      if (buffer->TrySingleSlice(&whole).ok()) {
        message->out->append(reinterpret_cast<const char*>(whole.begin()), whole.size());
      } else {
        std::vector<grpc::Slice> slices;
        buffer->Dump(&slices);
        for (const grpc::Slice& slice : slices) {
          message->out->append(reinterpret_cast<const char*>(slice.begin()), slice.size());
        }
      }
    }
    buffer->Clear();
    return grpc::Status::OK;
  }
};

namespace cli::link {
namespace {

using std::chrono::milliseconds;
using Clock = Connection::Clock;

// Pauses after a failed connection: short at first, for a daemon that is just starting,
// then growing, so that a peer that accepts and fails every connection draws few.
constexpr milliseconds kFirstPause(100);
constexpr milliseconds kLongestPause(1000);

// The memory gRPC may take for the link's buffers. Past it, gRPC cancels the call
// ("Buffers full") instead of taking in more: a reply that declares gigabytes is refused
// after a few megabytes, not buffered whole. The largest reply gRPC accepts (4 MiB) fits.
constexpr std::size_t kBufferQuota = 16 << 20;

constexpr std::string_view kCompressedWithoutEncoding =
    "rpc error: code = Internal desc = a message flagged as compressed, with no encoding "
    "named that the console can decode";
constexpr std::uint32_t kInternalCompress = 0x80000000u;  // GRPC_WRITE_INTERNAL_COMPRESS

// `connect_limit`: how long the one connection may take to set up (TCP and HTTP/2
// handshakes): a slow link's handshake gets the whole dial limit.
grpc::ChannelArguments channelOptions(const Liveness& liveness, milliseconds connect_limit) {
  grpc::ChannelArguments args;
  // A private subchannel per link: a closed link really closes its connection.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // One connection per channel: Dial paces the next one itself, on a new channel. gRPC
  // abandons a connection that is not ready within the larger of its back-off and the
  // "minimum back-off".
  const int limit = static_cast<int>(std::max(connect_limit, kFirstPause).count());
  args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, limit);
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, limit);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, limit);
  // The address is dialled as resolved: http_proxy and its kin must not divert it.
  args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  // No call is retried (a stream that failed is the console's to rebuild), and so gRPC
  // leaves out its retry filter, which takes a status for granted: trailers without
  // grpc-status would abort the process there instead of failing the call.
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  // Nor the filters of what the link never does, each of which every message passes: it
  // sets no deadline on its call, compresses no request, and keeps its one call open for
  // the channel's whole life. (Replies are still decompressed, and held to gRPC's size limit.)
  args.SetInt(GRPC_ARG_ENABLE_DEADLINE_CHECKS, 0);
  args.SetInt(GRPC_ARG_ENABLE_PER_MESSAGE_COMPRESSION, 0);
  args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, INT_MAX);
  grpc::ResourceQuota quota("link");
  quota.Resize(kBufferQuota);
  args.SetResourceQuota(quota);
  ProbeDeadPeers(args, liveness);
  return args;
}

gpr_timespec monotonic(Clock::time_point when) {
  const auto left =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when - Clock::now()).count();
  return gpr_time_add(gpr_now(GPR_CLOCK_MONOTONIC),
                      gpr_time_from_nanos(std::max<std::int64_t>(left, 0), GPR_TIMESPAN));
}

// Whether the channel's one connection is ready by `deadline`; false as soon as it fails,
// or is closed by the peer before it was ready.
bool becomesReady(grpc::Channel& channel, Clock::time_point deadline) {
  bool connecting = false;
  for (grpc_connectivity_state state = channel.GetState(/*try_to_connect=*/true);;
       state = channel.GetState(false)) {
    switch (state) {
      case GRPC_CHANNEL_READY:
        return true;
      case GRPC_CHANNEL_CONNECTING:
        connecting = true;
        break;
      case GRPC_CHANNEL_IDLE:
        if (connecting) return false;
        break;
      case GRPC_CHANNEL_TRANSIENT_FAILURE:
      case GRPC_CHANNEL_SHUTDOWN:
        return false;
    }
    if (!channel.WaitForStateChange(state, monotonic(deadline))) return false;
  }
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

}  // namespace

// gRPC's side of a link. Messages cross as bytes: the console encodes and decodes them.
class Connection::Call {
 public:
  using Stream = grpc::ClientReaderWriter<RequestBytes, ReplyBytes>;

  explicit Call(std::shared_ptr<grpc::Channel> channel) : channel_(std::move(channel)) {
    // The generated stub's Connect, with both sides typed as bytes.
    const grpc::internal::RpcMethod connect(kConnectMethod,
                                            grpc::internal::RpcMethod::BIDI_STREAMING, channel_);
    stream_.reset(grpc::internal::ClientReaderWriterFactory<RequestBytes, ReplyBytes>::Create(
        channel_.get(), connect, &context_));
  }

  ~Call() {
    context_.TryCancel();
    if (!finished_) stream_->Finish();
  }

  Result<std::monostate> Exchange(std::string_view request, std::string& reply) {
    if (finished_) return Error("rpc error: code = Canceled desc = link is closed");
    // A stream the daemon has ended answers nothing more, though gRPC would still hand
    // over the messages that came before the end.
    if (InboundSoFar().stream_ended) return finalError();
    if (!stream_->Write(RequestBytes{request})) return finalError();
    ReplyBytes into{&reply};
    if (!stream_->Read(&into)) return finalError();
    // gRPC takes such a message for a plain one.
    if (grpc_call_test_only_get_message_flags(context_.c_call()) & kInternalCompress) {
      return Error(std::string(kCompressedWithoutEncoding), ErrorKind::kRefused);
    }
    return std::monostate();
  }

 private:
  static constexpr const char* kConnectMethod = "/receiver.v1.ReceiverService/Connect";

  // The error that ended the stream, from the call's final status. gRPC delivers the
  // status only once every message before it has been read, so what the daemon sent
  // before it ended the stream (more replies than requests) is read and dropped first.
  // Then the writing side is closed: a status the daemon sent is kept, and one it never
  // sent is reported instead of awaited.
  Error finalError() {
    for (ReplyBytes dropped{nullptr}; stream_->Read(&dropped);) {
    }
    stream_->WritesDone();
    const grpc::Status status = stream_->Finish();
    finished_ = true;
    if (const std::optional<std::uint8_t> flag = InboundSoFar().bad_flag) {
      // The connection was failed on reading it (inbound_watch.h): gRPC's own words for it.
      char text[64];
      std::snprintf(text, sizeof text,
                    "rpc error: code = Internal desc = Bad GRPC frame type 0x%02x", *flag);
      return Error(text, ErrorKind::kRefused);
    }
    std::string desc = status.error_message();
    if (status.ok() && desc.empty()) desc = "stream ended by the daemon";
    return Error("rpc error: code = " + codeName(status.error_code()) + " desc = " + desc,
                 ErrorKind::kLinkEnded);
  }

  std::shared_ptr<grpc::Channel> channel_;
  grpc::ClientContext context_;
  std::unique_ptr<Stream> stream_;
  grpc::ByteBuffer reply_;           // the latest message as it came
  std::vector<grpc::Slice> slices_;  // reused
  bool finished_ = false;            // the call's final status has been collected
};

Result<std::unique_ptr<Connection>> Connection::Dial(const std::string& target,
                                                     Clock::time_point deadline,
                                                     const Liveness& liveness) {
  for (milliseconds pause = kFirstPause;; pause = std::min(2 * pause, kLongestPause)) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    auto channel = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(),
                                             channelOptions(liveness, left));
    if (becomesReady(*channel, deadline)) {
      return std::unique_ptr<Connection>(new Connection(std::make_unique<Call>(channel)));
    }
    if (Clock::now() + pause >= deadline) break;
    channel.reset();
    std::this_thread::sleep_for(pause);
  }
  std::this_thread::sleep_until(deadline);
  return Error("context deadline exceeded", ErrorKind::kDeadlineExceeded);
}

Connection::Connection(std::unique_ptr<Call> call) : call_(std::move(call)) {}

Connection::~Connection() = default;

Result<std::monostate> Connection::Exchange(std::string_view request, std::string& reply) {
  return call_->Exchange(request, reply);
}

}  // namespace cli::link
