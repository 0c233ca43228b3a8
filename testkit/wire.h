// A network link with the delay and loss of a real one, between this process's network
// namespace and another: each end is a TUN device, and a thread of this process carries
// the IP packets across, holding each for the set delay and dropping the set share. The
// conditions can be changed while it runs, down to a full outage. Nothing leaves the two
// namespaces. This kernel has no netem; this stands in for it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "internal/common/result.h"
#include "internal/common/unique_fd.h"

namespace cli::testkit {

struct WireConditions {
  std::chrono::milliseconds delay{0};  // each way
  double loss = 0;                     // the share of packets dropped, each way
  bool cut = false;                    // every packet dropped
};

class Wire {
 public:
  // This end's address, and the other end's (in the namespace of process `far_pid`).
  static constexpr const char* kNear = "10.216.0.1";
  static constexpr const char* kFar = "10.216.0.2";

  // Joins this namespace to that of `far_pid` (which needs root, or CAP_NET_ADMIN in
  // both), with broadcasts from here sent across too.
  static Result<std::unique_ptr<Wire>> Start(pid_t far_pid, WireConditions conditions);
  ~Wire();

  void Set(WireConditions conditions);
  // TCP connections opened from this end across the wire so far (distinct SYNs).
  int ConnectionsOpened() const;

 private:
  Wire(UniqueFd near, UniqueFd far, UniqueFd stop_reader, UniqueFd stop_writer,
       WireConditions conditions);
  void carry();

  UniqueFd near_, far_;
  UniqueFd stop_reader_, stop_writer_;
  mutable std::mutex mutex_;
  WireConditions conditions_;
  std::set<unsigned> syn_ports_;  // source ports of the SYNs seen going out
  std::thread carrier_;
};

}  // namespace cli::testkit
