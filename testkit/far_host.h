// A host on the far side of a Wire: a network namespace of its own, held by a process that
// only sleeps, so that daemons can come and go in it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/common/result.h"
#include "testkit/child_process.h"
#include "testkit/wire.h"

namespace cli::testkit {

class FarHost {
 public:
  static Result<std::unique_ptr<FarHost>> Start(WireConditions conditions);

  Wire& wire() { return *wire_; }
  // Starts `argv` inside the far namespace.
  Result<std::unique_ptr<ChildProcess>> Run(const std::vector<std::string>& argv);

 private:
  FarHost(std::unique_ptr<ChildProcess> holder, std::unique_ptr<Wire> wire)
      : holder_(std::move(holder)), wire_(std::move(wire)) {}

  std::unique_ptr<ChildProcess> holder_;
  std::unique_ptr<Wire> wire_;
};

}  // namespace cli::testkit
