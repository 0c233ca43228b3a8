#include "internal/lineedit/line_editor.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "internal/common/unique_fd.h"

namespace cli::lineedit {
namespace {

// The user's settings (a file, where the console is concerned) are asked for only where
// the editor serves: through a pipe, or at a terminal it cannot drive, nothing is read.
TEST(LineEditor, AsksForTheSettingsOnlyWhereItServes) {
  int leader = -1, follower = -1;
  ASSERT_EQ(::openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
  const UniqueFd terminal_leader(leader), terminal(follower);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const UniqueFd pipe_out(ends[0]), pipe_in(ends[1]);
  struct Case {
    int input;
    int output;
    std::string_view term;
    bool serves;
  };
  const Case cases[] = {
      {pipe_out.get(), pipe_in.get(), "xterm", false},
      {terminal.get(), pipe_in.get(), "xterm", false},
      {pipe_out.get(), terminal.get(), "xterm", false},
      {terminal.get(), terminal.get(), "dumb", false},
      {terminal.get(), terminal.get(), "", false},
      {terminal.get(), terminal.get(), "xterm", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.term) + (c.input == terminal.get() ? " in" : "") +
                 (c.output == terminal.get() ? " out" : ""));
    int asked = 0;
    const auto editor = LineEditor::Open(
        {.input = c.input, .output = c.output, .term = c.term, .settings = [&asked] {
           ++asked;
           return Settings{};
         }});
    EXPECT_EQ(editor != nullptr, c.serves);
    EXPECT_EQ(asked, c.serves ? 1 : 0);
  }
}

}  // namespace
}  // namespace cli::lineedit
