// The settings file loader on any file content: it loads, or fails with one of its five
// kinds of error; a loaded advertised address is empty only with the listening one.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "fuzz/models.h"
#include "internal/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const cli::fuzz::MemoryFile file(data, size);
  const cli::Result<cli::config::Config> loaded = cli::config::Load(file.path());
  if (loaded.ok()) {
    if (loaded->GRPCAdvertiseAddr.empty() && !loaded->GRPCListenAddr.empty()) std::abort();
    const bool too_long =
        cli::fuzz::splitLines(std::string_view(reinterpret_cast<const char*>(data), size)).failed;
    if (too_long) std::abort();  // a line past the limit is a read error
    return 0;
  }
  const std::string& text = loaded.error().text();
  for (const std::string_view prefix : {"open ", "read ", "invalid config line: \"",
                                        "invalid discovery_port: ", "invalid uart_baud: "}) {
    if (text.starts_with(prefix)) return 0;
  }
  std::abort();
}
