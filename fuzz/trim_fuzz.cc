// White-space trimming on any bytes: the result is a part of the input, and trimming it
// again changes nothing.
#include <cstdlib>

#include "internal/common/trim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view trimmed = cli::TrimSpace(text);
  if (trimmed.data() < text.data() || trimmed.data() + trimmed.size() > text.data() + text.size()) {
    std::abort();
  }
  if (cli::TrimSpace(trimmed) != trimmed) std::abort();
  return 0;
}
