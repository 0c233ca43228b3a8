#include "testkit/daemon.h"

#include <chrono>
#include <thread>

namespace cli::testkit {

Result<std::unique_ptr<sim::SimDaemon>> StartDaemon(const std::string& address,
                                                    sim::Behaviour behaviour) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto started = sim::SimDaemon::Start(address, behaviour);
    if (started.ok() || Clock::now() >= deadline) return started;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace cli::testkit
