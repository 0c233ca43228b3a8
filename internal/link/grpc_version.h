// The gRPC release whose internals the link relies on, checked wherever this is included:
// a build against any other release fails here instead of corrupting memory at run time.
// Before changing the numbers for an upgrade, re-check against the new release:
//  - liveness.cc declares grpc_socket_mutator, grpc_socket_mutator_vtable and
//    grpc_socket_mutator_init as gRPC's src/core/lib/iomgr/socket_mutator.h has them;
//  - connection.cc declares grpc_call_test_only_get_message_flags as gRPC's
//    src/core/lib/surface/call_test_only.h has it, takes GRPC_WRITE_INTERNAL_COMPRESS's
//    value from src/core/lib/transport/transport.h, and knows that gRPC's TCP endpoint reads
//    with recvmsg() (src/core/lib/iomgr/tcp_posix.cc), which inbound_watch.cc defines;
//  - connection.cc opens the Connect call through grpc::internal::RpcMethod and
//    grpc::internal::ClientReaderWriterFactory, as the generated stub does.
#pragma once

#include <grpcpp/version_info.h>

static_assert(GRPC_CPP_VERSION_MAJOR == 1 && GRPC_CPP_VERSION_MINOR == 51,
              "a gRPC release the link was not checked against: re-check the internals that "
              "internal/link/grpc_version.h lists, then update it");
