/*
 * Serves the receiver protocol over gRPC from memory and keeps a log of what arrives. Each Connect
 * call loops over its stream: a message is turned into a log line, stored, passed to the caller's
 * hook and then answered, unless the configured behaviour withholds the answer or ends the stream.
 * The log, the stream times and the frequency are shared by all calls, so they sit behind one
 * mutex or in atomics. The outer class owns the service and the gRPC server, and its query methods
 * still work after Stop.
 */
#include "sim/sim_daemon.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "internal/link/pb/receiver.grpc.pb.h"

namespace cli::sim {

using receiver::v1::ClientMessage;
using receiver::v1::ServerMessage;

namespace {

// The log line recorded for `message`.
std::string Describe(const ClientMessage& message) {
  std::string line = message.request_id();
  switch (message.payload_case()) {
    case ClientMessage::kAv:
      return line + " av";
    case ClientMessage::kSetFrequency:
      return line + " set_frequency " + std::to_string(message.set_frequency().frequency());
    case ClientMessage::kGetFrequency:
      return line + " get_frequency";
    default:
      return line + " none";
  }
}

}  // namespace

class SimDaemon::Service final : public receiver::v1::ReceiverService::Service {
 public:
  explicit Service(Behaviour behaviour)
      : behaviour_(std::move(behaviour)), frequency_(behaviour_.frequency) {}

  // gRPC may run several of these calls at once on different threads, so on_message can be entered
  // concurrently. It is called without the mutex held, which lets it query the daemon.
  grpc::Status Connect(grpc::ServerContext* /*context*/,
                       grpc::ServerReaderWriter<ServerMessage, ClientMessage>* stream) override {
    // Counted before the span is stored, so a stream that shows in Streams() has already been
    // added to the open count.
    ++open_streams_;
    const std::size_t span = opened();
    ClientMessage request;
    for (int on_stream = 1; stream->Read(&request); ++on_stream) {
      const std::string line = Describe(request);
      const int total = record(line);
      if (behaviour_.on_message) behaviour_.on_message(total, line);
      // The limit counts messages on this stream, not daemon-wide. With silent_after 2, messages 1
      // and 2 are answered, while 3 is recorded and gets no reply. Reading goes on, so the client
      // sees an open but mute stream; the end_stream_after check below is skipped too.
      if (behaviour_.silent_after > 0 && on_stream > behaviour_.silent_after) continue;
      stream->Write(answer(request));
      if (behaviour_.end_stream_after > 0 && on_stream >= behaviour_.end_stream_after) break;
    }
    // The end time is stored before the count drops, so whoever sees the lower count also finds
    // the span closed.
    closed(span);
    --open_streams_;
    return grpc::Status::OK;
  }

  int OpenStreams() const { return open_streams_; }

  std::vector<StreamSpan> Streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
  }

  std::vector<StreamSpan> AwaitStreams(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    stream_opened_.wait_for(lock, timeout, [&] { return streams_.size() >= count; });
    // The wait may have timed out with fewer streams than asked for, hence the min.
    return {streams_.begin(), streams_.begin() + std::min(count, streams_.size())};
  }

  std::vector<std::string> Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Returns an index rather than a reference, because a later push_back may move the vector's
  // elements.
  std::size_t opened() {
    std::lock_guard lock(mutex_);
    streams_.push_back({.opened = std::chrono::steady_clock::now()});
    stream_opened_.notify_all();
    return streams_.size() - 1;
  }

  void closed(std::size_t span) {
    std::lock_guard lock(mutex_);
    streams_[span].closed = std::chrono::steady_clock::now();
  }

  // Appending and counting under one lock gives each message its own total: the first gets 1, the
  // next 2, whichever streams they came on.
  int record(const std::string& line) {
    std::lock_guard lock(mutex_);
    received_.push_back(line);
    return static_cast<int>(received_.size());
  }

  ServerMessage answer(const ClientMessage& request) {
    ServerMessage reply;
    reply.set_request_id(request.request_id());
    // The request id is already set, so even an empty reply can be matched to its request. This
    // check comes first and therefore wins over error_reply; with either set, a set_frequency is
    // not stored.
    if (behaviour_.empty_replies) return reply;
    if (!behaviour_.error_reply.empty()) {
      reply.mutable_error()->set_message(behaviour_.error_reply);
      return reply;
    }
    switch (request.payload_case()) {
      case ClientMessage::kAv: {
        auto* av = reply.mutable_av();
        av->set_ok(true);
        av->set_hw(behaviour_.hw);
        av->set_sw(behaviour_.sw);
        break;
      }
      case ClientMessage::kSetFrequency:
        frequency_ = request.set_frequency().frequency();
        reply.mutable_set_frequency()->set_ok(true);
        break;
      case ClientMessage::kGetFrequency:
        reply.mutable_get_frequency()->set_frequency(frequency_);
        break;
      default:
        reply.mutable_error()->set_message("empty command");
        break;
    }
    return reply;
  }

  // Must stay declared before frequency_, whose initial value is read from it in the constructor.
  const Behaviour behaviour_;
  std::atomic<std::uint32_t> frequency_;
  std::atomic<int> open_streams_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable stream_opened_;
  std::vector<std::string> received_;
  std::vector<StreamSpan> streams_;
};

Result<std::unique_ptr<SimDaemon>> SimDaemon::Start(const std::string& address,
                                                    Behaviour behaviour) {
  auto service = std::make_unique<Service>(std::move(behaviour));
  int port = 0;
  grpc::ServerBuilder builder;
  // One daemon per port: a second one must fail to start, not share the port.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &port);
  // The builder keeps only a raw pointer, so the service has to outlive the server.
  builder.RegisterService(service.get());
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  // The port is filled in by BuildAndStart and stays 0 when binding failed.
  if (!server || port == 0) return Error("cannot listen on " + address);
  return std::unique_ptr<SimDaemon>(new SimDaemon(std::move(service), std::move(server), port));
}

SimDaemon::SimDaemon(std::unique_ptr<Service> service, std::unique_ptr<grpc::Server> server,
                     int port)
    : service_(std::move(service)), server_(std::move(server)), port_(port) {}

SimDaemon::~SimDaemon() { Stop(); }

std::string SimDaemon::address() const { return "127.0.0.1:" + std::to_string(port_); }

void SimDaemon::Stop() {
  if (!server_) return;
  // A deadline of now cancels open calls at once; their Read then returns false and each Connect
  // runs to its end.
  server_->Shutdown(std::chrono::system_clock::now());
  server_->Wait();
  // The empty pointer makes a second Stop, such as the destructor's, do nothing.
  server_.reset();
}

std::vector<std::string> SimDaemon::Received() const { return service_->Received(); }

int SimDaemon::OpenStreams() const { return service_->OpenStreams(); }

std::vector<StreamSpan> SimDaemon::Streams() const { return service_->Streams(); }

std::vector<StreamSpan> SimDaemon::AwaitStreams(std::size_t count,
                                                std::chrono::milliseconds timeout) const {
  return service_->AwaitStreams(count, timeout);
}

}  // namespace cli::sim
