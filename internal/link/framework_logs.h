// The console's terminal carries only its own text: gRPC's and protobuf's log lines are
// dropped.
#pragma once

namespace cli::link {

// Call once, first thing in main.
void SilenceFrameworkLogs();

}  // namespace cli::link
