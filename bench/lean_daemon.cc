// A daemon as lean as gRPC allows, so that timed rows measure the client and not the
// daemon: the callback API answers each message on the thread that read it, without the
// synchronous server's hand-offs between threads. It answers av, set_frequency and
// get_frequency as the simulated daemon does, and logs nothing.
//
//   lean_daemon [ADDRESS]      (default 127.0.0.1:0; prints "listening on 127.0.0.1:PORT")
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "internal/link/framework.h"
#include "internal/link/pb/receiver.grpc.pb.h"

namespace {

using receiver::v1::ClientMessage;
using receiver::v1::ServerMessage;

class Exchange final : public grpc::ServerBidiReactor<ClientMessage, ServerMessage> {
 public:
  explicit Exchange(std::uint32_t& frequency) : frequency_(frequency) { StartRead(&request_); }

  void OnReadDone(bool ok) override {
    if (!ok) {
      Finish(grpc::Status::OK);
      return;
    }
    answer();
    StartWrite(&reply_);
  }
  void OnWriteDone(bool ok) override {
    if (ok) {
      StartRead(&request_);
    } else {
      Finish(grpc::Status::OK);
    }
  }
  void OnDone() override { delete this; }

 private:
  void answer() {
    reply_.set_request_id(request_.request_id());
    switch (request_.payload_case()) {
      case ClientMessage::kAv:
        reply_.mutable_av()->set_ok(true);
        reply_.mutable_av()->set_hw("lean-hw");
        reply_.mutable_av()->set_sw("lean-sw");
        break;
      case ClientMessage::kSetFrequency:
        frequency_ = request_.set_frequency().frequency();
        reply_.mutable_set_frequency()->set_ok(true);
        break;
      case ClientMessage::kGetFrequency:
        reply_.mutable_get_frequency()->set_frequency(frequency_);
        break;
      default:
        reply_.mutable_error()->set_message("empty command");
        break;
    }
  }

  std::uint32_t& frequency_;  // one client at a time in the benchmark
  ClientMessage request_;
  ServerMessage reply_;
};

class Service final : public receiver::v1::ReceiverService::CallbackService {
  grpc::ServerBidiReactor<ClientMessage, ServerMessage>* Connect(
      grpc::CallbackServerContext* /*context*/) override {
    return new Exchange(frequency_);
  }
  std::uint32_t frequency_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  cli::link::PrepareFramework();
  const std::string address = argc > 1 ? argv[1] : "127.0.0.1:0";
  Service service;
  int port = 0;
  grpc::ServerBuilder builder;
  builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(&service);
  const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || port == 0) {
    std::fprintf(stderr, "lean_daemon: cannot listen on %s\n", address.c_str());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  server->Wait();
}
