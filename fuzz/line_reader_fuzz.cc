// The bounded line reader on any input, against the split-at-line-feed model.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "fuzz/models.h"
#include "internal/common/line_reader.h"

// Steps the reader and the model's lines together by index, so that content, count and the way
// reading ends must all agree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const cli::fuzz::MemoryFile file(data, size);
  const cli::fuzz::Lines want =
      cli::fuzz::splitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  cli::LineReader reader(file.fd(), "input");
  for (std::size_t i = 0;; ++i) {
    auto line = reader.Next();
    // With "a\n" and then 65536 bytes lacking a line feed, the model holds one line and `failed`,
    // so only an error at i == 1 passes.
    if (!line.ok()) {
      if (!want.failed || i != want.lines.size()) std::abort();
      return 0;
    }
    if (!line->has_value()) {
      if (want.failed || i != want.lines.size()) std::abort();
      return 0;
    }
    if (i >= want.lines.size() || **line != want.lines[i]) std::abort();
  }
}
