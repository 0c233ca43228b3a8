// Loopback ports for tests that need a fixed address before anything listens on it.
#pragma once

namespace cli::testkit {

// A loopback TCP port that nothing listens on at the moment of the call.
int FreeLoopbackPort();

}  // namespace cli::testkit
