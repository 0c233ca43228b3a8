// The settings file: flat "key: value" lines read into a Config. The console uses the
// advertised address and the discovery port; the other settings belong to the daemon and
// are only validated here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/common/result.h"

namespace cli::config {

inline constexpr std::string_view kDefaultPath = "configs/config.yaml";

struct Config {
  std::string GRPCListenAddr = ":50051";
  std::string GRPCAdvertiseAddr = "127.0.0.1:50051";
  std::int64_t DiscoveryPort = 50052;
  std::string UARTDevice = "/dev/ttyS3";
  std::int64_t UARTBaud = 115200;

  bool operator==(const Config&) const = default;
};

// Reads the file at `path` over the defaults. An empty path or a file that does not exist
// gives the defaults. The first bad line, or a failure to open or read, is the error.
Result<Config> Load(const std::string& path);

// A signed decimal integer within 64 bits: an optional sign, then decimal digits. Its
// error quotes the text: `parsing "abc": invalid syntax` or `... value out of range`.
Result<std::int64_t> ParseInt(std::string_view text);

}  // namespace cli::config
