/*
 * Builds a separate network namespace around a sleeping process, joins it to this one with a Wire,
 * and runs programs inside it by that process's pid.
 */
#include "testkit/far_host.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace cli::testkit {
namespace {

// Whether `pid` runs in a network namespace other than this process's.
bool inOtherNetworkNamespace(pid_t pid) {
  std::error_code error;
  const auto its = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error);
  // An unreadable link counts as "not yet", so the caller keeps polling until its deadline.
  return !error && its != std::filesystem::read_symlink("/proc/self/ns/net", error);
}

}  // namespace

Result<std::unique_ptr<FarHost>> FarHost::Start(WireConditions conditions) {
  // unshare replaces itself with sleep, so the pid stays valid for the namespace, which the holder
  // keeps for at most an hour.
  auto holder = ChildProcess::Start({"/usr/bin/unshare", "--net", "--", "/bin/sleep", "3600"});
  if (!holder.ok()) return holder.error();
  // The namespace is there once unshare has made it and handed over to sleep.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!inOtherNetworkNamespace((*holder)->pid())) {
    if (std::chrono::steady_clock::now() > deadline) return Error("no far namespace was made");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto wire = Wire::Start((*holder)->pid(), conditions);
  if (!wire.ok()) return wire.error();
  return std::unique_ptr<FarHost>(new FarHost(std::move(holder).value(), std::move(wire).value()));
}

Result<std::unique_ptr<ChildProcess>> FarHost::Run(const std::vector<std::string>& argv) {
  // nsenter also replaces itself with the program, so the returned child's pid and signals are the
  // program's own.
  std::vector<std::string> inside = {"/usr/bin/nsenter", "-t", std::to_string(holder_->pid()),
                                     "-n"};
  inside.insert(inside.end(), argv.begin(), argv.end());
  return ChildProcess::Start(inside);
}

}  // namespace cli::testkit
