/*
 * Gathers text for one descriptor and writes it out on Flush, carrying on through short writes,
 * interruptions and a descriptor that would block. The first other failure is kept, and from then
 * on Flush only empties the buffer.
 */
#include "cmd/cli/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "internal/common/os_error.h"
#include "internal/common/quote.h"

namespace cli {

void Output::Number(unsigned long long value) {
  // A 64-bit unsigned value has at most 20 digits, so the conversion always fits and its error
  // code needs no check.
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  pending_.append(digits, end);
}

void Output::Outside(std::string_view text) {
  if (guard_terminal_) {
    AppendVisible(pending_, text);
  } else {
    pending_.append(text);
  }
}

void Output::Flush() {
  std::string_view rest = pending_;
  while (!rest.empty() && !error_) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written >= 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{fd_, POLLOUT, 0};  // someone made our output non-blocking: wait our turn
      ::poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      error_ = OsError("write", fd_ == STDOUT_FILENO ? "/dev/stdout" : "/dev/stderr", errno);
    }
  }
  pending_.clear();
}

}  // namespace cli
