// Quoting for error texts, and the escaped rendering shown at a terminal, on any bytes:
// quoting undoes to the input, with every escape in its one proper form, and neither
// rendering lets a raw control character or a byte that is not UTF-8 through.
#include <cstdlib>

#include "fuzz/models.h"
#include "internal/common/quote.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string quoted = cli::Quote(text);
  if (cli::fuzz::unquote(quoted) != std::string(text)) std::abort();
  if (cli::fuzz::holdsRawControls(quoted)) std::abort();
  std::string visible;
  cli::AppendVisible(visible, text);
  if (cli::fuzz::holdsRawControls(visible)) std::abort();
  if (quoted.find('\\') == std::string::npos && visible != text) std::abort();
  return 0;
}
