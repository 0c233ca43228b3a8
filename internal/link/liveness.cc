#include "internal/link/liveness.h"

#include <grpc/support/sync.h>
#include <grpcpp/support/channel_arguments.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "internal/link/grpc_version.h"
#include "internal/link/inbound_watch.h"
#include "internal/link/socket_liveness.h"

// gRPC's public API takes a socket mutator by pointer only; its layout and initialiser
// belong to the core library (src/core/lib/iomgr/socket_mutator.h), whose headers are not
// installed. They are declared here as the gRPC release that grpc_version.h names has them.
struct grpc_socket_mutator_vtable {
  bool (*mutate_fd)(int fd, grpc_socket_mutator* mutator);
  int (*compare)(grpc_socket_mutator* a, grpc_socket_mutator* b);
  void (*destroy)(grpc_socket_mutator* mutator);
  bool (*mutate_fd_2)(const void* info, grpc_socket_mutator* mutator);
};
struct grpc_socket_mutator {
  const grpc_socket_mutator_vtable* vtable;
  gpr_refcount refcount;
};
void grpc_socket_mutator_init(grpc_socket_mutator* mutator,
                              const grpc_socket_mutator_vtable* vtable);

namespace cli::link {
namespace {

// A mutator that carries its figures: gRPC hands probePeer the mutator it was given.
struct ProbingMutator {
  grpc_socket_mutator base;  // first, so that a pointer to it is one to the whole
  Liveness liveness;
};

// Linux 6.15's cap on the retransmission timeout; older headers do not name it.
constexpr int kTcpRtoMaxMs = 44;

// Each option only refines how soon a dead peer is noticed: one the system refuses is
// done without, and the connection goes on.
template <typename T>
void setOption(int fd, int level, int name, T value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

bool probePeer(int fd, grpc_socket_mutator* self) {
  // Each connection gRPC makes for the link comes here first; the last is the link's.
  WatchInbound(fd);
  // Unix-domain sockets come here too; TCP options do not apply to them.
  int domain = 0;
  socklen_t size = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) return true;
  if (domain != AF_INET && domain != AF_INET6) return true;
  const Liveness& live = reinterpret_cast<ProbingMutator*>(self)->liveness;
  setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(live.idle.count()));
  setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(live.probe_every.count()));
  setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, live.probes);
  setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<unsigned>(live.unacknowledged.count()));
  setOption(fd, IPPROTO_TCP, kTcpRtoMaxMs, static_cast<int>(live.longest_retry_gap.count()));
  return true;
}

int compare(grpc_socket_mutator* a, grpc_socket_mutator* b) { return (a > b) - (a < b); }

void destroy(grpc_socket_mutator* self) { delete reinterpret_cast<ProbingMutator*>(self); }

constexpr grpc_socket_mutator_vtable kProbing = {probePeer, compare, destroy, nullptr};

}  // namespace

void ProbeDeadPeers(grpc::ChannelArguments& args, const Liveness& liveness) {
  auto* mutator = new ProbingMutator{.base = {}, .liveness = liveness};
  grpc_socket_mutator_init(&mutator->base, &kProbing);
  args.SetSocketMutator(&mutator->base);  // the arguments take the only reference
}

}  // namespace cli::link
