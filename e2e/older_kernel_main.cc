// The console with the product's timings on a system that will not cap the gap between
// retransmissions, as Linux before 6.15 (which lacks TCP_RTO_MAX_MS) will not: the cap is
// asked for as 0 ms, which every system refuses. For the long checks of what holds on such
// kernels. Never shipped to operators.
#include "cmd/cli/startup.h"

int main(int argc, char** argv) {
  cli::Timings refused_cap;
  refused_cap.liveness.longest_retry_gap = std::chrono::milliseconds(0);
  return cli::Run(argc, argv, refused_cap);
}
