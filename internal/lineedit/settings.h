// What a user may set of the line editor, as readline's inputrc sets it; the defaults are
// readline's. Plain data.
#pragma once

#include <cstdint>
#include <optional>

#include "internal/lineedit/keymap.h"

namespace cli::lineedit {

enum class EditingMode : std::uint8_t { kEmacs, kVi };
// A visible bell is taken as none: the console flashes nothing.
enum class BellStyle : std::uint8_t { kAudible, kVisible, kNone };

struct Settings {
  Keymaps keymaps;
  EditingMode editing_mode = EditingMode::kEmacs;
  BellStyle bell_style = BellStyle::kAudible;
  bool completion_ignore_case = false;
  bool show_all_if_ambiguous = false;
  // How long a key begun (a lone ESC) waits for the rest; none: until the next key comes.
  std::optional<int> keyseq_timeout_ms = 500;
};

}  // namespace cli::lineedit
