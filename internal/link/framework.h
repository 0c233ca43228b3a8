// The RPC framework set up the way every program of this project needs it, before any
// other use of gRPC: its log lines never reach the terminal, its lock-order checker is off
// (compiled in by the distribution, it costs a fifth of every exchange and can abort the
// program on a false report), and no environment variable of the framework's own changes
// where or how the program connects.
#pragma once

namespace cli::link {

// Call once, before any other use of gRPC (the console's Run does it first thing).
void PrepareFramework();

}  // namespace cli::link
