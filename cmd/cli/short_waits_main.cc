// The console with short waits, for tests of reconnection. Never shipped to operators.
#include "cmd/cli/startup.h"
#include "internal/link/framework.h"

int main(int argc, char** argv) {
  using std::chrono::milliseconds;
  cli::link::PrepareFramework();
  const cli::Timings short_waits{.dial_limit = milliseconds(1000),
                                 .retry_pause = milliseconds(200),
                                 .lost_pause = milliseconds(200),
                                 .discovery_window = milliseconds(300)};
  return cli::Run(argc, argv, short_waits);
}
