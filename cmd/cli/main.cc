#include "cmd/cli/startup.h"
#include "internal/link/framework_logs.h"

int main(int argc, char** argv) {
  cli::link::SilenceFrameworkLogs();
  return cli::Run(argc, argv, cli::Timings{});
}
