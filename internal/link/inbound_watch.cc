#include "internal/link/inbound_watch.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#include "internal/link/inbound_frames.h"

namespace cli::link {
namespace {

std::atomic<int> watched_fd{-1};
// Held across a read of the watched socket and the look at its bytes, so that a look at
// the unread bytes never falls between the two.
std::mutex watch_lock;
InboundFrames seen;  // what has been read of the watched connection
std::string unread;  // a look at the rest, reused

// Hands `got` bytes that `message` received to `seen`; false if they bring a message
// that gRPC would drop without a word.
bool takeRead(const msghdr& message, std::size_t got) {
  const bool was_bad = seen.bad_flag().has_value();
  for (std::size_t i = 0; i < message.msg_iovlen && got > 0; ++i) {
    const std::size_t size = std::min(got, message.msg_iov[i].iov_len);
    seen.Take({static_cast<const char*>(message.msg_iov[i].iov_base), size});
    got -= size;
  }
  return was_bad || !seen.bad_flag();
}

}  // namespace

void WatchInbound(int fd) {
  const std::lock_guard<std::mutex> lock(watch_lock);
  seen = InboundFrames();
  watched_fd = fd;
}

int WatchedConnection() { return watched_fd.load(std::memory_order_relaxed); }

Inbound InboundSoFar() {
  const std::lock_guard<std::mutex> lock(watch_lock);
  InboundFrames frames = seen;
  int waiting = 0;
  const int fd = watched_fd;
  if (fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
    unread.resize(static_cast<std::size_t>(waiting));
    const ssize_t got = ::recv(fd, unread.data(), unread.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) frames.Take(std::string_view(unread).substr(0, static_cast<std::size_t>(got)));
  }
  return {.stream_ended = frames.stream_ended(), .bad_flag = frames.bad_flag()};
}

}  // namespace cli::link

// Every recvmsg of the program, gRPC's among them. Reads of the watched connection are
// looked at; a peek, or a read of the error queue, brings none of the stream's bytes.
extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
  using namespace cli::link;
  const auto read = [&] { return ::syscall(SYS_recvmsg, fd, message, flags); };
  if (fd != watched_fd.load(std::memory_order_relaxed) || (flags & (MSG_PEEK | MSG_ERRQUEUE))) {
    return read();
  }
  const std::lock_guard<std::mutex> lock(watch_lock);
  const ssize_t got = read();
  if (got > 0 && !takeRead(*message, static_cast<std::size_t>(got))) {
    errno = EPROTO;
    return -1;
  }
  return got;
}
