/*
 * Hands a program's output to a Python script in a child process and parses what it prints: first
 * the cursor's row and column, then one line for each screen row. Window changes travel as the
 * script's arguments.
 */
#include "testkit/screen.h"

#include <chrono>
#include <sstream>

#include "testkit/child_process.h"

namespace cli::testkit {
namespace {

// Reads the output from standard input; its arguments are the window changes.
constexpr const char* kRenderer = R"(
import sys, pyte
data = sys.stdin.buffer.read()
screen = pyte.Screen(80, 24)
stream = pyte.ByteStream(screen)
shown = 0
for change in sys.argv[1:]:
    at, columns, rows = map(int, change.split(':'))
    stream.feed(data[shown:at])
    shown = at
    screen.resize(rows, columns)
stream.feed(data[shown:])
print(screen.cursor.y, screen.cursor.x)
for row in screen.display:
    print(row.rstrip())
)";

}  // namespace

int Screen::RowsWith(std::string_view text) const {
  int count = 0;
  // A row counts once, however often it holds the text.
  for (const std::string& row : rows) count += row.find(text) != std::string::npos;
  return count;
}

Result<Screen> RenderScreen(std::string_view output, std::vector<WindowChange> changes) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", kRenderer};
  // 100:120:40 makes the script resize to 120 columns and 40 rows after byte 100. Offsets count
  // from the start of the output, so changes must come in rising order.
  for (const WindowChange& change : changes) {
    argv.push_back(std::to_string(change.at) + ":" + std::to_string(change.columns) + ":" +
                   std::to_string(change.rows));
  }
  auto renderer = ChildProcess::Start(argv);
  if (!renderer.ok()) return renderer.error();
  (*renderer)->Type(output);
  (*renderer)->CloseInput();
  // The script draws only after its input ends, so the input is closed before this wait.
  if ((*renderer)->Wait(std::chrono::seconds(30)) != 0) {
    return Error("the terminal emulator failed: " + (*renderer)->err());
  }
  std::istringstream lines((*renderer)->out());
  Screen screen;
  lines >> screen.cursor_row >> screen.cursor_column;
  std::string row;
  std::getline(lines, row);  // the rest of the cursor's line
  while (std::getline(lines, row)) screen.rows.push_back(row);
  return screen;
}

}  // namespace cli::testkit
