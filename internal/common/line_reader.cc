/*
 * Hands out lines as views into one buffer, whose unread bytes lie between begin_ and end_. Next()
 * searches those bytes and calls fill() only when they hold no line feed; fill() may move them to
 * the front, which is why a returned view lasts only until the next call.
 */
#include "internal/common/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/common/os_error.h"

namespace cli {
namespace {

std::string_view DropCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

LineReader::LineReader(int fd, std::string_view name)
    : fd_(fd), name_(name), buffer_(new char[kBufferSize]) {}

Result<std::optional<std::string_view>> LineReader::Next() {
  for (;;) {
    const char* data = buffer_.get() + begin_;
    const std::size_t pending = end_ - begin_;
    if (const void* found = std::memchr(data + scanned_, '\n', pending - scanned_)) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      begin_ += length + 1;
      scanned_ = 0;
      return std::optional(DropCarriageReturn(std::string_view(data, length)));
    }
    // Counted from begin_, so it stays right when fill() moves the bytes, and the next search
    // covers only new input.
    scanned_ = pending;
    if (at_end_) {
      if (pending == 0) return std::optional<std::string_view>();
      begin_ = end_;
      scanned_ = 0;
      return std::optional(DropCarriageReturn(std::string_view(data, pending)));
    }
    // Must come before fill(): with no room left, read() would be asked for zero bytes and its 0
    // would pass for the end of input.
    if (pending == kBufferSize)
      return Error("read " + name_ + ": line too long", ErrorKind::kTooLong);
    Result<bool> more = fill();
    if (!more.ok()) return more.error();
    // Set without returning, so that the next round hands out an unterminated last line.
    at_end_ = !*more;
  }
}

Result<bool> LineReader::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.get() + end_, kBufferSize - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) return false;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The result of poll() is not needed: the loop reads again either way, and read() reports
      // any failure.
      pollfd ready{fd_, POLLIN, 0};  // someone made our input non-blocking: wait for it
      ::poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      return OsError("read", name_, errno);
    }
  }
}

}  // namespace cli
