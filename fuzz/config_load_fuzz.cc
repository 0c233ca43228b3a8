// The settings file loader on any file content.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "internal/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const cli::fuzz::MemoryFile file(data, size);
  const cli::Result<cli::config::Config> loaded = cli::config::Load(file.path());
  if (loaded.ok() && loaded->GRPCAdvertiseAddr.empty() && !loaded->GRPCListenAddr.empty()) {
    std::abort();  // the advertised address falls back to the listening one
  }
  if (!loaded.ok() && loaded.error().text().empty()) std::abort();
  return 0;
}
