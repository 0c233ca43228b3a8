// What a terminal shows, for tests where the screen is the point: a program's output
// rendered by a real terminal emulator (Debian's python3-pyte, 80 x 24 to begin with).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/result.h"

namespace cli::testkit {

// The window took a new size once the output's first `at` bytes were shown.
struct WindowChange {
  std::size_t at;
  int columns;
  int rows;
};

struct Screen {
  std::vector<std::string> rows;  // as shown, trailing blanks cut
  int cursor_row = 0;
  int cursor_column = 0;

  // How many rows hold `text`.
  int RowsWith(std::string_view text) const;
};

Result<Screen> RenderScreen(std::string_view output, std::vector<WindowChange> changes = {});

}  // namespace cli::testkit
