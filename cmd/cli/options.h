// The command line: -config and -addr, with one or two dashes, the value after "=" or as
// the next argument. Parsing stops at the first argument that is not an option, at a lone
// dash, or after "--"; what follows is ignored.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "internal/common/result.h"
#include "internal/config/config.h"

namespace cli {

struct Options {
  std::string config_path{config::kDefaultPath};
  std::string addr;   // when set, the only address ever dialled
  bool help = false;  // -h, -help or --help: the usage listing alone is asked for
};

// Parses the arguments after the program name. Errors carry the message to print before
// the usage listing.
Result<Options> ParseOptions(std::span<const char* const> args);

// The usage listing for the program invoked as `program`.
std::string Usage(std::string_view program);

}  // namespace cli
