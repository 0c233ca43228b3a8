#include "cmd/cli/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace cli {

bool Output::Flush() {
  std::string_view rest = pending_;
  while (!rest.empty() && !broken_) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written >= 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{fd_, POLLOUT, 0};  // someone made our output non-blocking: wait our turn
      ::poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      broken_ = true;
    }
  }
  pending_.clear();
  return !broken_;
}

}  // namespace cli
