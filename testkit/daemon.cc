/*
 * Starts simulated daemons with retries and strips request ids from their logs.
 */
#include "testkit/daemon.h"

#include <chrono>
#include <thread>

namespace cli::testkit {

Result<std::unique_ptr<sim::SimDaemon>> StartDaemon(const std::string& address,
                                                    sim::Behaviour behaviour) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    // The behaviour is copied, not moved, because a later attempt needs it again.
    auto started = sim::SimDaemon::Start(address, behaviour);
    // Checked after an attempt, so at least one is made and the last error is returned.
    if (started.ok() || Clock::now() >= deadline) return started;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> CommandsReceived(const sim::SimDaemon& daemon) {
  std::vector<std::string> commands;
  // Each line is "<19-digit request id> <command>".
  for (const std::string& line : daemon.Received()) commands.push_back(line.substr(20));
  return commands;
}

}  // namespace cli::testkit
