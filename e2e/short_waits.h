// The short-waits build's liveness figures (short_waits_main.cc), which tests of vanished
// hosts and outages measure against: a vanished host noticed within 5 s.
#pragma once

#include <chrono>

#include "internal/link/liveness.h"

namespace cli {

inline constexpr link::Liveness kShortLiveness{
    .idle = std::chrono::seconds(1),
    .probe_every = std::chrono::seconds(1),
    .probes = 4,
    .unacknowledged = std::chrono::milliseconds(5000),
    .longest_retry_gap = std::chrono::milliseconds(1000)};

}  // namespace cli
