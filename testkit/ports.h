// Loopback ports for daemons that must listen at an address fixed before they start, or
// listen there again after a restart.
#pragma once

#include <string>

#include "internal/common/result.h"
#include "internal/common/unique_fd.h"

namespace cli::testkit {

// A TCP port held for one test while the object lives.
//
// A "free port now, bind later" number from the kernel is unsafe: it comes from the
// ephemeral range, so any outgoing connection on the machine can be given it in the gap,
// the console's own included (a loopback connection to itself). A reserved port lies just
// below that range (/proc/sys/net/ipv4/ip_local_port_range), where no connection is ever
// given a port, and test processes running side by side keep off each other's ports
// through an abstract unix socket named after each port they hold: the kernel lets one
// socket at a time have a name, and frees it when its holder exits, however it exits.
class ReservedPort {
 public:
  // A port that nothing listens on now; fails only when every candidate is taken.
  static Result<ReservedPort> Take();

  int number() const { return number_; }
  // "127.0.0.1:N".
  std::string address() const;

 private:
  ReservedPort(UniqueFd claim, int number) : claim_(std::move(claim)), number_(number) {}

  UniqueFd claim_;
  int number_;
};

}  // namespace cli::testkit
