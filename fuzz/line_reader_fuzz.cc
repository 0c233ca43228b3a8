// The bounded line reader on any input.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "internal/common/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const cli::fuzz::MemoryFile file(data, size);
  cli::LineReader reader(file.fd(), "input");
  std::size_t consumed = 0;
  for (;;) {
    auto line = reader.Next();
    if (!line.ok() || !line->has_value()) break;
    const std::string_view text = **line;
    if (text.size() > cli::LineReader::kMaxLine || text.find('\n') != std::string_view::npos) {
      std::abort();
    }
    consumed += text.size();
  }
  if (consumed > size) std::abort();
  return 0;
}
