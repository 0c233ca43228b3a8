// The console's waits. The product always runs with the defaults; tests may shorten them.
#pragma once

#include <chrono>

#include "internal/link/liveness.h"

namespace cli {

struct Timings {
  std::chrono::milliseconds dial_limit{5000};
  std::chrono::milliseconds retry_pause{2000};  // after a failed connection attempt
  std::chrono::milliseconds lost_pause{2000};   // after a lost connection
  std::chrono::milliseconds discovery_window{2000};
  link::Liveness liveness;  // how a link notices a daemon host that vanished
};

}  // namespace cli
