// A limit in time for a blocking operation, which its creator may also cancel early
// (from any thread). The operation looks at it; it interrupts nothing by itself.
#pragma once

#include <atomic>
#include <chrono>

#include "internal/common/result.h"

namespace cli {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Context(Clock::duration timeout) : deadline_(Clock::now() + timeout) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Clock::time_point deadline() const { return deadline_; }
  void Cancel() { cancelled_.store(true, std::memory_order_release); }
  bool Done() const {
    return cancelled_.load(std::memory_order_acquire) || Clock::now() >= deadline_;
  }

  // Why the context is done; meaningful once Done() is true.
  Error Err() const {
    if (cancelled_.load(std::memory_order_acquire)) {
      return Error("context canceled", ErrorKind::kCanceled);
    }
    return Error("context deadline exceeded", ErrorKind::kDeadlineExceeded);
  }

 private:
  Clock::time_point deadline_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace cli
