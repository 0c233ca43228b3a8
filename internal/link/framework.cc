#include "internal/link/framework.h"

#include <absl/synchronization/mutex.h>
#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace cli::link {
namespace {

void dropGrpcLog(gpr_log_func_args* /*unused*/) {}

// Only a fatal error is told: protobuf aborts the program right after it.
void tellFatalProtobufError(google::protobuf::LogLevel level, const char* file, int line,
                            const std::string& message) {
  if (level != google::protobuf::LOGLEVEL_FATAL) return;
  const std::string text =
      "protobuf: " + std::string(file) + ":" + std::to_string(line) + ": " + message + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

// gRPC reads its settings (resolver, poller, experiments, tracing) from GRPC_* variables;
// the program's behaviour must depend on its options and settings file alone. The entries
// are dropped in one pass over the environment: unsetenv would search it once for each.
void forgetFrameworkEnvironment() {
  char** kept = environ;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("GRPC_")) *kept++ = *entry;
  }
  *kept = nullptr;
}

}  // namespace

void PrepareProtobuf() { google::protobuf::SetLogHandler(tellFatalProtobufError); }

void PrepareFramework() {
  PrepareProtobuf();
  forgetFrameworkEnvironment();
  gpr_set_log_function(dropGrpcLog);
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
}

}  // namespace cli::link
