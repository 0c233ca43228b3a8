// Discovery reply parsing on any datagram, against the model: trim, the literal prefix,
// trim again, and a non-empty rest.
#include <cstdlib>

#include "fuzz/models.h"
#include "internal/discovery/discover.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  std::optional<std::string_view> want;
  if (const std::string_view text = cli::fuzz::trim(datagram); text.starts_with("TALVEN|")) {
    const std::string_view address = cli::fuzz::trim(text.substr(7));
    if (!address.empty()) want = address;
  }
  const auto got = cli::discovery::ParseReply(datagram);
  if (got.has_value() != want.has_value() || (got && *got != *want)) std::abort();
  return 0;
}
