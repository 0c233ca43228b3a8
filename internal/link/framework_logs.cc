/*
 * Drops gRPC's log lines through an empty log function and protobuf's by leaving it no handler.
 */
#include "internal/link/framework_logs.h"

#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>

namespace cli::link {
namespace {

void dropGrpcLog(gpr_log_func_args* /*unused*/) {}

}  // namespace

void SilenceFrameworkLogs() {
  gpr_set_log_function(dropGrpcLog);
  google::protobuf::SetLogHandler(nullptr);
}

}  // namespace cli::link
