// Where the next connection cycle dials: the -addr value if given, else the address a
// daemon announces in answer to discovery, else the configured advertised address.
#pragma once

#include <string>

#include "internal/config/config.h"
#include "internal/discovery/discover.h"

namespace cli {

std::string resolveAddr(const config::Config& config, const std::string& override_addr,
                        const discovery::Options& discovery = {});

}  // namespace cli
