#include "internal/lineedit/renderer.h"

#include <gtest/gtest.h>

#include <random>

#include "internal/lineedit/unicode.h"
#include "testkit/screen.h"

namespace cli::lineedit {
namespace {

Editor::View view(std::u32string_view line, std::size_t cursor) {
  return {U"> " + std::u32string(line), 2 + cursor};
}

void editsLeaveTheScreenAsAFreshDrawing(WindowSize size);

// The screen after `output`, shown by a terminal emulator in a window of `size`, through
// a terminal driver that starts a line feed's row at its first column, as the editor's
// mode has it.
testkit::Screen render(std::string_view output, WindowSize size) {
  std::string translated;
  for (const char c : output) c == '\n' ? translated += "\r\n" : translated += c;
  auto screen = testkit::RenderScreen(translated, {{0, size.columns, size.rows}});
  EXPECT_TRUE(screen.ok()) << screen.error().text();
  return screen.ok() ? *screen : testkit::Screen{};
}

// A key at the end of a long line writes that key, not the line.
TEST(Renderer, AKeyAtTheEndWritesTheKey) {
  Renderer renderer;
  const std::u32string line(3000, U'0');
  const WindowSize size{80, 24};
  renderer.Draw(view(line, line.size()), size);
  EXPECT_EQ(renderer.Draw(view(line + U"1", line.size() + 1), size), "1");
  EXPECT_EQ(renderer.Draw(view(line + U"1", line.size()), size), "\x1b[D");
  EXPECT_EQ(renderer.Draw(view(line, line.size()), size), "\x1b[J");
}

// A line taller than the window shows the rows around the cursor, wherever it goes.
TEST(Renderer, TheCursorStaysOnScreenOnATallLine) {
  const WindowSize size{20, 5};
  std::u32string line;
  for (int i = 0; i < 200; ++i) line += static_cast<char32_t>(U'a' + i % 26);
  // "> " and 200 letters: 11 rows of 20 columns, the last holding "qr".
  Renderer renderer;
  std::string out = renderer.Draw(view(line, line.size()), size);
  testkit::Screen shown = render(out, size);
  EXPECT_EQ(shown.rows[3], "wxyzabcdefghijklmnop");
  EXPECT_EQ(shown.rows[4], "qr");
  EXPECT_EQ(shown.cursor_row, 4);
  EXPECT_EQ(shown.cursor_column, 2);

  out += renderer.Draw(view(line, 0), size);  // Home: back up to the first row
  shown = render(out, size);
  EXPECT_EQ(shown.rows[0], "> abcdefghijklmnopqr");
  EXPECT_EQ(shown.rows[1], "stuvwxyzabcdefghijkl");
  EXPECT_EQ(shown.cursor_row, 0);
  EXPECT_EQ(shown.cursor_column, 2);

  out += renderer.Draw(view(line, 150), size);  // row 7: scrolled up into view
  shown = render(out, size);
  EXPECT_EQ(shown.cursor_row, 4);
  EXPECT_EQ(shown.rows[4], "ijklmnopqrstuvwxyzab");
  EXPECT_EQ(shown.rows[0], "ghijklmnopqrstuvwxyz");
  EXPECT_EQ(shown.cursor_column, 12);

  out += renderer.Draw(view(line, 30), size);  // row 1: scrolled down into view
  shown = render(out, size);
  EXPECT_EQ(shown.cursor_row, 0);
  EXPECT_EQ(shown.rows[0], "stuvwxyzabcdefghijkl");
  EXPECT_EQ(shown.rows[4], "uvwxyzabcdefghijklmn");
  EXPECT_EQ(shown.cursor_column, 12);

  out += renderer.Draw(view(line, line.size()), size);  // End, then Enter
  out += renderer.Finish();
  shown = render(out, size);
  EXPECT_EQ(shown.rows[2], "wxyzabcdefghijklmnop");
  EXPECT_EQ(shown.rows[3], "qr");
  EXPECT_EQ(shown.cursor_row, 4);
  EXPECT_EQ(shown.cursor_column, 0);
}

// Through any sequence of edits the screen shows what drawing the last line afresh shows,
// in windows of any width, one and two columns included.
TEST(Renderer, EditsLeaveTheScreenAsAFreshDrawing) {
  for (const WindowSize size : {WindowSize{11, 6}, WindowSize{2, 20}, WindowSize{1, 40}}) {
    SCOPED_TRACE(size.columns);
    editsLeaveTheScreenAsAFreshDrawing(size);
  }
}

// A wide character that cannot show in one column shows as U+FFFD, and the keys after it
// write after it.
TEST(Renderer, OneColumnShowsEachCharacterOnARowOfItsOwn) {
  const WindowSize size{1, 6};
  Renderer renderer;
  std::string out = renderer.Draw(view(U"a\u4e16", 2), size);
  out += renderer.Draw(view(U"a\u4e16b", 3), size);
  const testkit::Screen shown = render(out, size);
  EXPECT_EQ(shown.rows, (std::vector<std::string>{">", "", "a", "\uFFFD", "b", ""}));
  EXPECT_EQ(shown.cursor_row, 5);
  EXPECT_EQ(shown.cursor_column, 0);
}

void editsLeaveTheScreenAsAFreshDrawing(WindowSize size) {
  const std::u32string pieces[] = {U"a", U"b", U" ", U"\u4e16", U"e\u0301", U"\x01", U"xyz"};
  std::mt19937 random(25);
  const std::size_t limit = static_cast<std::size_t>(size.columns * size.rows / 3);
  std::u32string line;
  std::size_t cursor = 0;
  Renderer renderer;
  std::string out;
  for (int step = 1; step <= 60; ++step) {
    switch (random() % 4) {
      case 0:
      case 1: {
        const std::u32string& piece = pieces[random() % std::size(pieces)];
        // Short enough to fit the window: a taller line shows the rows around the cursor.
        if (line.size() + piece.size() < limit) line.insert(cursor, piece), cursor += piece.size();
        break;
      }
      case 2: {
        const std::size_t from = random() % (line.size() + 1);
        line.erase(from, random() % 4);
        break;
      }
      default:
        break;
    }
    const std::vector<std::size_t> bounds = unicode::ClusterBounds(line);
    cursor = bounds[random() % bounds.size()];
    out += renderer.Draw(view(line, cursor), size);
    if (step % 10 == 0) {
      SCOPED_TRACE(unicode::ToUtf8(line));
      const testkit::Screen fresh = render(Renderer().Draw(view(line, cursor), size), size);
      const testkit::Screen drawn = render(out, size);
      EXPECT_EQ(drawn.rows, fresh.rows);
      EXPECT_EQ(drawn.cursor_row, fresh.cursor_row);
      EXPECT_EQ(drawn.cursor_column, fresh.cursor_column);
    }
  }
}

// After a resize, where the terminal reports its cursor tells whether it wrapped the line
// again at the new width (tmux, VTE) or left its rows where they stood (xterm), and so how
// far up the line begins; what was told is kept for reports that could mean either.
TEST(Renderer, AResizeFindsTheLinesFirstRowFromWhereTheCursorWent) {
  const std::u32string line(130, U'1');  // 132 columns with the prompt: 2 rows of 80
  struct Case {
    std::size_t cursor;        // in the line, drawn 80 columns wide
    int row, column, columns;  // reported, and the new width
    std::string_view out;
  };
  const Case cases[] = {
      {130, 20, 39, 47, "\x1b[2A\r\x1b[J"},  // wrapped again: 132 = 2 x 47 + 38
      {130, 20, 47, 47, "\x1b[A\r\x1b[J"},   // left where it stood, in the last column
      {130, 20, 53, 100, "\x1b[A\r\x1b[J"},  // left where it stood
      {98, 20, 21, 40, "\x1b[A\r\x1b[J"},    // either (100 = 2 x 40 + 20): as left
      {130, 2, 39, 47, "\x1b[A\r\x1b[J"},    // the first row is above the screen's top
  };
  for (const Case& c : cases) {
    Renderer renderer;
    renderer.Draw(view(line, c.cursor), {80, 24});
    EXPECT_EQ(renderer.Resized(c.row, c.column, c.columns), c.out) << c.column;
  }
  Renderer renderer;  // once a terminal showed that it wraps again, so it does
  renderer.Draw(view(line, line.size()), {80, 24});
  EXPECT_EQ(renderer.Resized(20, 39, 47), "\x1b[2A\r\x1b[J");
  renderer.Draw(view(line, 98), {80, 24});
  EXPECT_EQ(renderer.Resized(20, 21, 40), "\x1b[2A\r\x1b[J");
  EXPECT_EQ(renderer.Resized(20, 21, 40), "");  // nothing drawn since
}

TEST(Renderer, WideCharactersWrapWholeAndControlsShowAsCarets) {
  const WindowSize size{10, 4};
  Renderer renderer;
  const testkit::Screen shown = render(renderer.Draw(view(U"abcdefg\u4e16\x01", 9), size), size);
  EXPECT_EQ(shown.rows[0], "> abcdefg");
  EXPECT_EQ(shown.rows[1], "\u4e16^A");
  EXPECT_EQ(shown.cursor_row, 1);
  EXPECT_EQ(shown.cursor_column, 4);
}

// Completions are listed as readline lists them: down the columns, each as wide as the
// widest and two blanks, as many as fit; a row that would fill the window exactly has one
// column fewer.
TEST(Listing, ColumnsAsReadline) {
  const std::vector<std::string> six = {"af", "av", "exit", "get", "hello", "help"};
  EXPECT_EQ(Listing(six, 80), "af     av     exit   get    hello  help\n");
  EXPECT_EQ(Listing(six, 20), "af     get\nav     hello\nexit   help\n");
  EXPECT_EQ(Listing(six, 21), "af     get\nav     hello\nexit   help\n");  // 3 x 7 = 21
  EXPECT_EQ(Listing(six, 14), "af\nav\nexit\nget\nhello\nhelp\n");
  EXPECT_EQ(Listing(six, 1), "af\nav\nexit\nget\nhello\nhelp\n");
  EXPECT_EQ(Listing({"\u4e16\u754c", "ab"}, 80), "\u4e16\u754c  ab\n");  // by columns
}

}  // namespace
}  // namespace cli::lineedit
