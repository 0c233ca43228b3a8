// Standard output for the console: text gathers in a buffer and leaves in one write at
// each Flush, which the console calls before anything that blocks.
#pragma once

#include <string>
#include <string_view>

namespace cli {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}

  void Write(std::string_view text) { pending_.append(text); }
  void Line(std::string_view text) {
    pending_.append(text);
    pending_ += '\n';
  }

  // Writes out everything gathered; false once the output can no longer be written.
  bool Flush();

 private:
  int fd_;
  std::string pending_;
  bool broken_ = false;
};

}  // namespace cli
