// The inputrc reader on any text: it ends, whatever the lines, and what it binds is keys a
// keymap can look up. (Files and $include are its tests'; here nothing names a file that
// exists, so an $include reads nothing.)
#include <cstdint>
#include <span>
#include <string_view>

#include "internal/lineedit/inputrc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  cli::lineedit::Settings settings;
  cli::lineedit::InputrcReader({.term = "xterm-256color", .home = "/nonexistent"}, settings)
      .Apply(text);
  // Every keymap still answers for a key, bound or not.
  const cli::lineedit::Stroke a{.character = U'a'};
  for (const auto id : {cli::lineedit::Keymap::Id::kEmacs, cli::lineedit::Keymap::Id::kViInsert,
                        cli::lineedit::Keymap::Id::kViCommand}) {
    (void)settings.keymaps[id].Find(std::span(&a, 1));
  }
  return 0;
}
