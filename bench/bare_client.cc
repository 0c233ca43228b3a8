// The least any client can do for the console's work: one channel, one Connect stream and
// lock-step exchanges, nothing read from a terminal and nothing printed but "ready" after
// the first reply and "done" after the last; then it waits for its input to end, so that
// its memory can be read before it exits. The benchmark measures the console against it.
//
//   bare_client ADDRESS COUNT [--floor]
//
// As a C++ user would write it, with gRPC's defaults; --floor first prepares the framework
// as the console does (no lock-order checking), which is the least such a client can cost.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "internal/link/framework.h"
#include "internal/link/pb/receiver.grpc.pb.h"

using receiver::v1::ClientMessage;
using receiver::v1::ServerMessage;

// The same mix of commands that the benchmark types into the console.
ClientMessage command(int i) {
  ClientMessage message;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  message.set_request_id(
      std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  switch (i % 3) {
    case 0:
      message.mutable_av();
      break;
    case 1:
      message.mutable_set_frequency()->set_frequency(1000 + i);
      break;
    default:
      message.mutable_get_frequency();
      break;
  }
  return message;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (argc > 3 && std::string(argv[3]) == "--floor") cli::link::PrepareFramework();
  const int count = std::atoi(argv[2]);
  auto stub = receiver::v1::ReceiverService::NewStub(
      grpc::CreateChannel(argv[1], grpc::InsecureChannelCredentials()));
  grpc::ClientContext call;
  auto stream = stub->Connect(&call);
  ServerMessage reply;
  for (int i = 0; i < count; ++i) {
    if (!stream->Write(command(i)) || !stream->Read(&reply)) return 1;
    if (i == 0) (void)!::write(STDOUT_FILENO, "ready\n", 6);
  }
  (void)!::write(STDOUT_FILENO, "done\n", 5);
  char rest;
  while (::read(STDIN_FILENO, &rest, 1) > 0) {
  }
  call.TryCancel();
  stream->Finish();
  return 0;
}
