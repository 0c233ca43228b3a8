// The program's entry: options, then the console loop.
#pragma once

#include "cmd/cli/timings.h"

namespace cli {

// Runs the whole program; returns its exit status.
int Run(int argc, char** argv, const Timings& timings);

}  // namespace cli
