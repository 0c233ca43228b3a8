// The program's entry: the RPC framework prepared, options, the settings file, then the
// console loop; output that could not be written is reported at the end.
#pragma once

#include "cmd/cli/timings.h"

namespace cli {

// Runs the whole program; returns its exit status. Call it from main before anything else
// uses gRPC.
int Run(int argc, char** argv, const Timings& timings);

}  // namespace cli
