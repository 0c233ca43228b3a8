// Quoting for error texts, and the escaped rendering shown at a terminal, on any bytes:
// quoting undoes to the input, with every escape in its one proper form; the terminal's
// rendering is the same but for bare double quotes; and neither lets a raw control
// character or a byte that is not UTF-8 through.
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
  // The visible rendering is the quoted one, unquoted and with its double quotes bare.
  std::string requoted = "\"";
  for (const char c : visible) requoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  if (requoted + "\"" != quoted) std::abort();
  return 0;
}
