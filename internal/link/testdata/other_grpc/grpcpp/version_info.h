// Stands in for a gRPC release the link was not checked against.
#pragma once
#define GRPC_CPP_VERSION_MAJOR 1
#define GRPC_CPP_VERSION_MINOR 99
#define GRPC_CPP_VERSION_PATCH 0
