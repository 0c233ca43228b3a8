// Quoting for error texts on any bytes: the result is always valid UTF-8 in double quotes
// with no raw control characters.
#include <cstdlib>

#include "internal/common/quote.h"
#include "internal/common/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string quoted =
      cli::Quote(std::string_view(reinterpret_cast<const char*>(data), size));
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
  for (std::string_view rest = quoted; !rest.empty();) {
    const cli::utf8::Rune rune = cli::utf8::DecodeFirst(rest);
    if (!cli::utf8::IsValid(rune) || rune.value < 0x20 || rune.value == 0x7F) std::abort();
    rest.remove_prefix(rune.size);
  }
  return 0;
}
