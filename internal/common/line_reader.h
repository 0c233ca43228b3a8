// Reads lines from a file descriptor through one fixed 64 KiB buffer, so memory stays
// bounded whatever the input. A line ends at a line feed; a carriage return just before
// it is dropped; a last line without a line feed still counts. A line (with its line
// feed) that does not fit the buffer is an error, never a truncated line.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "internal/common/result.h"

namespace cli {

class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::size_t kMaxLine = kBufferSize - 1;

  // `fd` stays owned by the caller. `name` is used in error texts ("read NAME: ...").
  LineReader(int fd, std::string_view name);

  // The next line, valid until the next call; std::nullopt at the end of the input.
  Result<std::optional<std::string_view>> Next();

 private:
  // Reads more input after what is buffered; false at the end of the input.
  Result<bool> fill();

  int fd_;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;    // first unread byte
  std::size_t end_ = 0;      // one past the last buffered byte
  std::size_t scanned_ = 0;  // bytes after begin_ already known to hold no line feed
  bool at_end_ = false;
};

}  // namespace cli
