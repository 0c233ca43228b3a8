// Operating-system error texts in the form "op path: reason", reason in lower case
// ("open configs/config.yaml: permission denied").
#pragma once

#include <string>
#include <string_view>

#include "internal/common/result.h"

namespace cli {

// The errno's description with its first letter lowered ("no such file or directory").
std::string ErrnoText(int error_number);

// "op: reason", or "op subject: reason" when subject is not empty.
Error OsError(std::string_view op, std::string_view subject, int error_number);

}  // namespace cli
