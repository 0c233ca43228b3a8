// Standard output for the console: text gathers in a buffer and leaves in one write at
// each Flush, which the console calls before anything that blocks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/common/result.h"

namespace cli {

class Output {
 public:
  // With `guard_terminal`, text from outside (see Outside) is shown with its control and
  // non-printable characters escaped, so that it cannot drive the terminal.
  explicit Output(int fd, bool guard_terminal = false) : fd_(fd), guard_terminal_(guard_terminal) {}

  void Write(std::string_view text) { pending_.append(text); }
  void Write(char c) { pending_ += c; }
  void Line(std::string_view text) {
    pending_.append(text);
    pending_ += '\n';
  }
  void Number(unsigned long long value);
  // Text that came from the daemon or the network.
  void Outside(std::string_view text);

  // Writes out everything gathered. After the first write that fails, text is dropped
  // unwritten; the failure is kept for error().
  void Flush();

  const std::string& pending() const { return pending_; }
  // Why text was lost ("write /dev/stdout: no space left on device"), if any was.
  const std::optional<Error>& error() const { return error_; }

 private:
  int fd_;
  bool guard_terminal_;
  std::string pending_;
  std::optional<Error> error_;
};

}  // namespace cli
