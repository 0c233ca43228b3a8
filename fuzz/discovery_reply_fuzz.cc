// Discovery reply parsing on any datagram.
#include <cstdlib>

#include "internal/common/trim.h"
#include "internal/discovery/discover.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data),
                                  std::min(size, cli::discovery::kReplyBufferSize));
  const auto address = cli::discovery::ParseReply(datagram);
  if (address && (address->empty() || cli::TrimSpace(*address) != *address)) std::abort();
  return 0;
}
