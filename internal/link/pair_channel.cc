/*
 * Carries length-prefixed frames over a stream socket, which keeps no message boundaries of its
 * own. Sending builds header and payload in one reused string and writes until all of it is out.
 * Receiving loops: it takes a frame if the buffer holds a whole one, else makes room for it and
 * reads more. Bytes past the taken frame stay buffered for the next call, so one read may serve
 * several frames.
 */
#include "internal/link/pair_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace cli::link {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

bool PairChannel::Send(FrameKind kind, std::string_view payload) {
  return SendBuilt(kind, [payload](std::string& out) { out.append(payload); });
}

// Needs StartFrame first, which reserves the header's five bytes that are filled in here, once the
// payload's size is known. On an empty string the subtraction wraps to a huge size and the length
// check refuses it.
bool PairChannel::SendFrame(FrameKind kind) {
  const std::size_t size = outgoing_.size() - kHeaderSize;
  if (size > kLongestPayload) return false;
  outgoing_[0] = static_cast<char>(kind);
  // Low byte first: a 300-byte payload (0x12c) is written as 2c 01 00 00.
  for (int i = 0; i < 4; ++i) outgoing_[1 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  for (std::string_view left = outgoing_; !left.empty();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
    const ssize_t sent = ::send(fd_, left.data(), left.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    left.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<Frame> PairChannel::Receive(std::optional<Context::Clock::time_point> deadline) {
  for (;;) {
    const std::string_view pending(incoming_.get() + begin_, end_ - begin_);
    std::size_t needed = kHeaderSize;
    if (pending.size() >= kHeaderSize) {
      std::size_t size = 0;
      // The cast to uint8_t matters where char is signed: a byte of 0x80 or more would otherwise
      // spread its sign over the higher bits.
      for (int i = 0; i < 4; ++i) size |= std::size_t{std::uint8_t(pending[1 + i])} << (8 * i);
      // Checked before makeRoom, so a nonsense length never leads to an allocation. The bytes are
      // not taken, and later calls fail here too.
      if (size > kLongestPayload) return std::nullopt;
      needed += size;
      if (pending.size() >= needed) {
        begin_ += needed;
        return Frame{static_cast<FrameKind>(pending[0]), pending.substr(kHeaderSize, size)};
      }
    }
    // Fewer than `needed` bytes are pending, so after this the buffer has free space. fill relies
    // on that: a read into no space returns 0, which it takes for the other side's end. Moving the
    // bytes is also what ends the life of the last Frame's payload.
    makeRoom(needed);
    if (!fill(deadline)) return std::nullopt;
  }
}

void PairChannel::makeRoom(std::size_t frame_size) {
  const std::size_t pending = end_ - begin_;
  const std::size_t wanted = std::max(frame_size, kReadSize);
  if (capacity_ < wanted) {
    std::unique_ptr<char[]> larger(new char[wanted]);
    std::copy_n(incoming_.get() + begin_, pending, larger.get());
    incoming_ = std::move(larger);
    capacity_ = wanted;
  } else {
    std::copy_n(incoming_.get() + begin_, pending, incoming_.get());
  }
  begin_ = 0;
  end_ = pending;
}

bool PairChannel::fill(std::optional<Context::Clock::time_point> deadline) {
  for (;;) {
    if (deadline) {
      // Rounded up, so that a last 0.4 ms waits 1 ms rather than timing out early. The clamp to 0
      // below keeps a passed deadline from becoming a negative timeout, which poll takes as no
      // limit; data already there is still read.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - Context::Clock::now());
      pollfd ready{fd_, POLLIN, 0};
      const int got = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (got == 0 || (got < 0 && errno != EINTR)) return false;
      if (got < 0) continue;
    }
    const ssize_t got = ::read(fd_, incoming_.get() + end_, capacity_ - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0 || errno != EINTR) return false;
  }
}

}  // namespace cli::link
