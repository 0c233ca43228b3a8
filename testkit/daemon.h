// Simulated daemons for tests, started so that a restart on the same port cannot fail
// by chance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/common/result.h"
#include "sim/sim_daemon.h"

namespace cli::testkit {

// Starts a simulated daemon at `address` ("127.0.0.1:0" picks a port). A port that a daemon
// gave up a moment ago may still be held: gRPC closes its listening socket in the
// background after Shutdown, and a killed process's socket closes only when the kernel
// has reaped it. So a start that fails is tried again for up to ten seconds, and only
// then is its error returned.
Result<std::unique_ptr<sim::SimDaemon>> StartDaemon(const std::string& address,
                                                    sim::Behaviour behaviour = {});

// The commands `daemon` received, in order, without their request ids ("av",
// "set_frequency 1880", ...).
std::vector<std::string> CommandsReceived(const sim::SimDaemon& daemon);

}  // namespace cli::testkit
