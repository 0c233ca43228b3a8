#include "internal/link/liveness.h"

#include <grpc/support/sync.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// gRPC's public API takes a socket mutator by pointer only; its layout and initialiser
// belong to the core library (src/core/lib/iomgr/socket_mutator.h), whose headers are not
// installed. They are declared here as the gRPC this program is built with defines them.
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

constexpr int kIdleSeconds = 20;
constexpr int kProbeEverySeconds = 5;
constexpr int kProbes = 5;
constexpr unsigned kUnacknowledgedMs = 40'000;
static_assert(kIdleSeconds + kProbeEverySeconds * kProbes <= kDeadPeerLimit.count());
static_assert(kUnacknowledgedMs / 1000 <= kDeadPeerLimit.count());

template <typename T>
bool setOption(int fd, int level, int name, T value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool probePeer(int fd, grpc_socket_mutator* /*self*/) {
  // Unix-domain sockets come here too; TCP options do not apply to them.
  int domain = 0;
  socklen_t size = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) return false;
  if (domain != AF_INET && domain != AF_INET6) return true;
  return setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1) &&
         setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kIdleSeconds) &&
         setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kProbeEverySeconds) &&
         setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kProbes) &&
         setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUnacknowledgedMs);
}

int compare(grpc_socket_mutator* a, grpc_socket_mutator* b) { return (a > b) - (a < b); }

void destroy(grpc_socket_mutator* self) { delete self; }

constexpr grpc_socket_mutator_vtable kProbing = {probePeer, compare, destroy, nullptr};

}  // namespace

void ProbeDeadPeers(grpc::ChannelArguments& args) {
  auto* mutator = new grpc_socket_mutator;
  grpc_socket_mutator_init(mutator, &kProbing);
  args.SetSocketMutator(mutator);  // the arguments take the only reference
}

}  // namespace cli::link
