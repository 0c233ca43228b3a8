// The console with short waits, for tests of reconnection. Never shipped to operators.
// A test that goes through many connection cycles may shorten both pauses further with
// CLI_TEST_PAUSE_MS in the environment.
#include <cstdlib>
#include <string>

#include "cmd/cli/startup.h"
#include "e2e/short_waits.h"

int main(int argc, char** argv) {
  using std::chrono::milliseconds;
  milliseconds pause(200);
  if (const char* text = std::getenv("CLI_TEST_PAUSE_MS")) pause = milliseconds(std::atoi(text));
  const cli::Timings short_waits{.dial_limit = milliseconds(1000),
                                 .retry_pause = pause,
                                 .lost_pause = pause,
                                 .discovery_window = milliseconds(300),
                                 .liveness = cli::kShortLiveness};
  return cli::Run(argc, argv, short_waits);
}
