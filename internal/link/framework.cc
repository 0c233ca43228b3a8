#include "internal/link/framework.h"

#include <absl/synchronization/mutex.h>
#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace cli::link {
namespace {

void dropGrpcLog(gpr_log_func_args* /*unused*/) {}

// gRPC reads its settings (resolver, poller, experiments, tracing) from GRPC_* variables;
// the program's behaviour must depend on its options and settings file alone.
void forgetFrameworkEnvironment() {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with("GRPC_")) names.emplace_back(text.substr(0, text.find('=')));
  }
  for (const std::string& name : names) ::unsetenv(name.c_str());
}

}  // namespace

void PrepareFramework() {
  forgetFrameworkEnvironment();
  gpr_set_log_function(dropGrpcLog);
  google::protobuf::SetLogHandler(nullptr);
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
}

}  // namespace cli::link
