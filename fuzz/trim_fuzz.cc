// White-space trimming on any bytes, against the model built from the literal list.
#include <cstdlib>

#include "fuzz/models.h"
#include "internal/common/trim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view trimmed = cli::TrimSpace(text);
  const std::string_view want = cli::fuzz::trim(text);
  if (trimmed.data() != want.data() || trimmed.size() != want.size()) std::abort();
  return 0;
}
