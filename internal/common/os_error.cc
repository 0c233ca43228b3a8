/*
 * Builds error texts from errno values; OsError() puts the operation and optional subject before
 * the reason from ErrnoText().
 */
#include "internal/common/os_error.h"

#include <cctype>
#include <cstring>

namespace cli {

std::string ErrnoText(int error_number) {
  std::string text = std::strerror(error_number);
  // The inner cast matters because tolower() is undefined for negative char values other than EOF.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error OsError(std::string_view op, std::string_view subject, int error_number) {
  std::string text(op);
  if (!subject.empty()) {
    text += ' ';
    text += subject;
  }
  text += ": ";
  text += ErrnoText(error_number);
  return Error(std::move(text));
}

}  // namespace cli
