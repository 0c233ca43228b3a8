// The console at a terminal, as an operator meets it: the built program in a
// pseudo-terminal, keys typed into it, a simulated daemon over real loopback gRPC.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "e2e/terminal_fixture.h"
#include "testkit/child_process.h"

namespace cli {
namespace {

TEST_F(AtATerminal, HistoryAndEditingKeys) {
  enter("get\r", "frequency=0 MHz");
  enter(std::string(kUp) + "\r", "frequency=0 MHz", 2);
  enter("af 180" + std::string(kLeft) + std::string(kLeft) + "8\r", "\nok");
  enter("et" + std::string(kHome) + "g" + std::string(kEnd) + "\r", "frequency=1880 MHz");
  enter("av get" + std::string(kCtrlW) + "\r", "ok hw=sim-hw-1 sw=sim-sw-1");
  // Searches back to "af 1880"; its "ok" is the second line that is "ok" alone ("ok hw=..."
  // must not count, or the next keys would come while this command is still running).
  enter(std::string(kCtrlR) + "af\r", "\nok\r\n", 2);
  enter("gxet" + std::string(kLeft) + std::string(kLeft) + std::string(kLeft) +
            std::string(kCtrlD) + "\r",
        "frequency=1880 MHz", 2);
  EXPECT_EQ(received(), (Lines{"get_frequency", "get_frequency", "set_frequency 1880",
                               "get_frequency", "av", "set_frequency 1880", "get_frequency"}));
}

TEST_F(AtATerminal, TabCompletesTheCommandWord) {
  enter("g\t\r", "frequency=0 MHz");
  enter("af\t1880\r", "\nok");
  enter("a\t", "\a");  // as readline: the bell, then the list, sorted, on a second Tab
  enter("\t", "af  av\r\n");
  enter("v\r", "ok hw=sim-hw-1 sw=sim-sw-1");
  enter("x\t", "\a");
  enter("\r", "unknown command");
  EXPECT_EQ(received(), (Lines{"get_frequency", "set_frequency 1880", "av"}));
}

// The user's ~/.inputrc (and what it includes) sets the editor as it sets readline: the
// listing at once and in any case, no bell, its own bindings; lines the editor does not
// know are skipped.
TEST_F(AtATerminal, TheUsersInputrcSetsTheEditor) {
  const std::string home = testing::TempDir() + "inputrc_home";
  std::filesystem::create_directories(home);
  std::ofstream(home + "/.inputrc") << "$include ~/keys\n"
                                       "set bell-style none\n"
                                       "set show-all-if-ambiguous on\n"
                                       "set completion-ignore-case on\n"
                                       "$if term=xterm\n"
                                       "\"\\C-t\": backward-char\n"
                                       "$else\n"
                                       "set editing-mode vi\n"
                                       "$endif\n"
                                       "set colored-stats on\n"
                                       "\"\\C-xx\": \"a macro\"\n"
                                       "a line of nonsense\n";
  std::ofstream(home + "/keys") << "\"\\e[15~\": beginning-of-line\n";  // F5
  ASSERT_NO_FATAL_FAILURE(start({}, {.environment = {"TERM=xterm-256color", "HOME=" + home}}));
  enter("A\t", "af  av\r\n");
  enter("v\r", "ok hw=sim-hw-1 sw=sim-sw-1");
  enter("GE\t\r", "frequency=0 MHz");
  enter(
      "af 180\x14\x14"
      "8\r",
      "\nok");
  enter("et\x1b[15~g\r", "frequency=1880 MHz");
  enter("x\t\r", "unknown command");
  EXPECT_EQ(cli_->out().find('\a'), std::string::npos);
  EXPECT_EQ(received(), (Lines{"av", "get_frequency", "set_frequency 1880", "get_frequency"}));
}

TEST_F(AtATerminal, CtrlDOnAnEmptyLineEndsOnAFreshLine) {
  cli_->Type(kCtrlD);
  EXPECT_EQ(cli_->Wait(kPatience), 0);
  EXPECT_TRUE(cli_->out().ends_with("\r\n")) << cli_->out();
}

TEST_F(AtATerminal, LongPastedLinesUpToTheLimit) {
  const auto frequencyLine = [](std::size_t size) {
    return "af " + std::string(size - 7, '0') + "1880";
  };
  enter(frequencyLine(5000) + "\r", "\nok");
  enter(frequencyLine(65535) + "\r", "\nok", 2);
  cli_->Type(frequencyLine(65536) + "\r");
  EXPECT_EQ(cli_->Wait(kPatience), 0);
  EXPECT_EQ(received(), (Lines{"set_frequency 1880", "set_frequency 1880"}));
}

TEST_F(AtATerminal, ManyPastedLinesRunInTurn) {
  enter("get\raf 7\rget\r", "frequency=7 MHz");
  EXPECT_EQ(received(), (Lines{"get_frequency", "set_frequency 7", "get_frequency"}));
}

// The modes a fresh pseudo-terminal starts in: the console must leave its terminal so.
termios freshMode() {
  termios fresh{};
  int leader = -1, follower = -1;
  EXPECT_EQ(::openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
  ::tcgetattr(leader, &fresh);
  ::close(leader);
  ::close(follower);
  return fresh;
}

void expectSameMode(const termios& after, const termios& fresh) {
  EXPECT_EQ(after.c_iflag, fresh.c_iflag);
  EXPECT_EQ(after.c_oflag, fresh.c_oflag);
  EXPECT_EQ(after.c_lflag, fresh.c_lflag);
  EXPECT_EQ(std::string(std::begin(after.c_cc), std::end(after.c_cc)),
            std::string(std::begin(fresh.c_cc), std::end(fresh.c_cc)));
}

// Bracketed paste is on while the editor reads, and off once it no longer does.
bool pasteMarksOn(const std::string& out) {
  const std::size_t on = out.rfind("\x1b[?2004h"), off = out.rfind("\x1b[?2004l");
  return on != std::string::npos && (off == std::string::npos || off < on);
}

TEST_F(AtATerminal, CtrlCEndsTheConsoleWithTheTerminalAsItWas) {
  cli_->Type("ge");
  cli_->Type(kCtrlC);
  EXPECT_EQ(cli_->Wait(kPatience), 128 + SIGINT);
  expectSameMode(cli_->Mode(), freshMode());
  EXPECT_FALSE(pasteMarksOn(cli_->out()));
  EXPECT_TRUE(received().empty());
}

// A paste is text: its control characters are shown as readline shows them and sent as
// they are, never acted on; its line ends enter lines, which run in turn.
TEST_F(AtATerminal, APasteIsTextAndItsLinesRunInTurn) {
  // (The command list holds "> " too: the mark itself is waited for.)
  ASSERT_TRUE(cli_->WaitForOutput("\x1b[?2004h", kPatience)) << cli_->out();
  EXPECT_TRUE(pasteMarksOn(cli_->out()));
  type("\x1b[200~af \x01\x1b[D\x1b[201~");
  EXPECT_EQ(screen().rows[screen().cursor_row], "> af ^A^[[D");
  enter("\r", "invalid frequency");
  send("\x1b[200~get\raf 7\r\nget\r\x1b[201~", 3);
  EXPECT_TRUE(cli_->WaitForOutput("frequency=7 MHz", kPatience)) << cli_->out();
  EXPECT_EQ(received(), (Lines{"get_frequency", "set_frequency 7", "get_frequency"}));
  cli_->Type(kCtrlD);
  EXPECT_EQ(cli_->Wait(kPatience), 0);
  EXPECT_FALSE(pasteMarksOn(cli_->out()));
}

// A SIGCONT with no stop before it (kill -CONT) finds the line as it was left: the line is
// drawn again where it stands, no row of it twice.
TEST_F(AtATerminal, ASigcontWithNoStopDrawsNothingTwice) {
  const std::string line = "af " + std::string(100, '1');  // two rows of 80 columns
  type(line);
  cli_->Signal(SIGCONT);
  ASSERT_TRUE(cli_->WaitForOutput("\x1b[?2004h", kPatience, 2)) << cli_->out();
  type("2");
  const testkit::Screen shown = screen();
  EXPECT_EQ(shown.RowsWith("> af 111"), 1) << testing::PrintToString(shown.rows);
  EXPECT_EQ(shown.rows[shown.cursor_row - 1] + shown.rows[shown.cursor_row], "> " + line + "2");
  enter("\r", "invalid frequency");
}

// Any signal that ends the program puts the terminal back first, and still ends it by
// that signal.
TEST_F(AtATerminal, EverySignalThatEndsTheConsoleLeavesTheTerminalAsItWas) {
  for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGTERM, SIGRTMIN + 3}) {
    SCOPED_TRACE(signal);
    ASSERT_NO_FATAL_FAILURE(start({}));
    cli_->Type("ge");
    ASSERT_TRUE(cli_->WaitForOutput("ge", kPatience));
    cli_->Signal(signal);
    EXPECT_EQ(cli_->Wait(kPatience), 128 + signal);
    expectSameMode(cli_->Mode(), freshMode());
  }
}

// A byte that is not UTF-8 never takes its neighbour with it: the line sent is the line
// shown, the bad byte standing as U+FFFD, and Enter always ends it.
TEST_F(AtATerminal, BadBytesSendNothingButWhatIsShown) {
  const std::pair<std::string, std::string> cases[] = {
      {"af 18\xE1"
       "80\r",
       "invalid frequency"},
      {"af 1\xD0"
       "8\r",
       "invalid frequency"},
      {"a\xFFv\r", "unknown command"},
      {"get\xD0\r", "unknown command"},
  };
  int invalid = 0, unknown = 0;
  for (const auto& [typed, answer] : cases) {
    SCOPED_TRACE(testing::PrintToString(typed));
    enter(typed, answer, answer == "invalid frequency" ? ++invalid : ++unknown);
  }
  EXPECT_TRUE(received().empty());
  EXPECT_NE(cli_->out().find("af 18\uFFFD80"), std::string::npos) << cli_->out();
}

// Keys the editor does not bind are taken whole and type nothing; Ctrl or Alt with Left
// and Right move by word; Ctrl-U kills back to the start of the line.
TEST_F(AtATerminal, UnboundKeysTypeNothingAndReadlineKeysWork) {
  const std::string cases[] = {
      "ge\x1b[5~t\r",                   // PgUp
      "ge\x1b[6~t\r",                   // PgDn
      "ge\x1b[2~t\r",                   // Insert
      "ge\x1bOPt\r",                    // F1
      "ge\x1b[15~t\r",                  // F5
      "\x1b[200~get\x1b[201~\r",        // a bracketed paste: text
      "et\x1b[1;5Dg\x1b[1;5C\r",        // Ctrl-Left, Ctrl-Right
      "et\x1b[1;3Dg\x1b[1;3C\r",        // Alt-Left, Alt-Right
      "xxget\x1b[D\x1b[D\x1b[D\x15\r",  // Ctrl-U with the cursor before "get"
  };
  int count = 0;
  for (const std::string& typed : cases) {
    SCOPED_TRACE(testing::PrintToString(typed));
    enter(typed, "frequency=0 MHz", ++count);
  }
  EXPECT_EQ(received(), Lines(std::size(cases), "get_frequency"));
}

TEST_F(AtATerminal, DaemonTextCannotDriveTheTerminal) {
  start({.hw = "\x1b]0;x\a\x1b[2J", .sw = "\x1b[c\x1b[6n"});
  enter("av\r", "ok hw=\\x1b]0;x\\a\\x1b[2J sw=\\x1b[c\\x1b[6n\r\n");
  EXPECT_EQ(cli_->out().find("\x1b[6n"), std::string::npos);
}

// A backslash from the daemon is doubled, so its text never passes for an escaped byte.
TEST_F(AtATerminal, DaemonBackslashesAreToldFromEscapes) {
  start({.hw = "\\x1b", .sw = "a\\b"});
  enter("av\r", "ok hw=\\\\x1b sw=a\\\\b\r\n");
}

// Whether daemon text is escaped depends on standard output alone: a terminal there gets
// it escaped whatever the input is and whatever TERM says (through a pipe it passes as it
// is: console_e2e_test).
TEST(AtATerminalForOutput, DaemonTextIsEscapedWhateverTheInput) {
  struct Row {
    const char* name;
    std::string shell;  // runs the console: "$0" "$@"
    std::string term;
    std::string_view end;  // typed once answered, to end the input
  };
  const Row rows[] = {
      {"input from a pipe", "printf 'av\\n' | exec \"$0\" \"$@\"", "TERM=xterm", ""},
      {"TERM=dumb: the terminal's own line mode", "exec \"$0\" \"$@\"", "TERM=dumb", kCtrlD},
  };
  auto daemon =
      sim::SimDaemon::Start("127.0.0.1:0", {.hw = "\x1b]0;x\a\x1b[2J", .sw = "\x1b[c\x1b[6n"});
  ASSERT_TRUE(daemon.ok());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto cli = TerminalProcess::Start(
        {"/bin/sh", "-c", row.shell, CLI_SHORT_WAITS_PATH, "-addr", (*daemon)->address()},
        {.environment = {row.term}});
    ASSERT_TRUE(cli.ok());
    if (!row.end.empty()) {
      ASSERT_TRUE((*cli)->WaitForOutput("> ", kPatience)) << (*cli)->out();
      (*cli)->Type("av\n");
    }
    EXPECT_TRUE(
        (*cli)->WaitForOutput("ok hw=\\x1b]0;x\\a\\x1b[2J sw=\\x1b[c\\x1b[6n\r\n", kPatience))
        << (*cli)->out();
    (*cli)->Type(row.end);
    EXPECT_EQ((*cli)->Wait(kPatience), 0);
    EXPECT_EQ((*cli)->out().find("\x1b[6n"), std::string::npos);
  }
}

// What the screen shows, rendered by a terminal emulator.
TEST_F(AtATerminal, AResizeRedrawsTheLineInPlace) {
  type("af 1880");
  for (const auto& [columns, rows] : {std::pair(100, 30), std::pair(60, 20), std::pair(80, 24)}) {
    resize(columns, rows);
  }
  const testkit::Screen shown = screen();
  EXPECT_EQ(shown.RowsWith("> af 1880"), 1) << testing::PrintToString(shown.rows);
  EXPECT_EQ(shown.RowsWith("af 1880> "), 0) << testing::PrintToString(shown.rows);
  enter("\r", "\nok");
}

// Windows of one and two columns: each key lands where it is typed, and the line sent is
// the line shown.
TEST_F(AtATerminal, NarrowWindowsShowWhatIsTyped) {
  int answers = 0;
  for (const int columns : {1, 2}) {
    SCOPED_TRACE(columns);
    resize(columns, 24);
    type("gt" + std::string(kLeft) + "e");
    const testkit::Screen shown = screen();
    std::string joined;
    for (int row = shown.cursor_row - 3; row <= shown.cursor_row; ++row) joined += shown.rows[row];
    EXPECT_EQ(joined.substr(joined.size() - 3), "get") << testing::PrintToString(shown.rows);
    enter("\r", "frequency=0 MHz", ++answers);
  }
  EXPECT_EQ(received(), (Lines{"get_frequency", "get_frequency"}));
}

// A terminal that reflows its rows when its width changes (tmux here; VTE alike): a storm
// of resizes leaves the line shown once, and no rows of it behind. Each resize comes once
// the console has drawn after the one before (it asked where the cursor went, and a key
// typed after that shows): one that came while the console drew would move the rows under
// the drawing, with any program. The window stays wide enough for the line and the lines
// above it to stay on screen: rows a resize pushes into the terminal's history cannot be
// reached again.
TEST(AtATerminalThatReflows, AResizeStormLeavesNoRowsOfTheLineBehind) {
  if (::access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "no tmux here";
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
  ASSERT_TRUE(daemon.ok());
  char folder[] = "/tmp/cli-tmux-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string socket = std::string(folder) + "/socket";
  const auto tmux = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/tmux", "-S", socket, "-f", "/dev/null"});
    auto run = testkit::ChildProcess::Start(args, testkit::Stream::kDevNull);
    if (!run.ok()) return std::string();
    (*run)->Wait(kPatience);
    return (*run)->out();
  };
  struct Server {
    std::function<std::string(std::vector<std::string>)> tmux;
    std::string folder;
    ~Server() {
      tmux({"kill-server"});
      std::filesystem::remove_all(folder);
    }
  } server{tmux, folder};
  // The pane's lines, its history included, each wrapped line joined into one, once
  // `shown` holds for them.
  const auto lines = [&](const std::function<bool(const std::string&)>& shown) {
    std::string now;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      now = tmux({"capture-pane", "-t", "console", "-p", "-J", "-S", "-1000"});
      if (shown(now)) break;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return now;
  };
  const auto holds = [](std::string_view text) {
    return [text](const std::string& now) { return now.find(text) != std::string::npos; };
  };

  tmux({"new-session", "-d", "-s", "console", "-x", "80", "-y", "30",
        "TERM=tmux-256color " + std::string(CLI_SHORT_WAITS_PATH) + " -addr " +
            (*daemon)->address()});
  tmux({"set", "-g", "window-size", "manual"});
  const std::string written = std::string(folder) + "/written";
  tmux({"pipe-pane", "-t", "console", "-o", "cat >> " + written});
  const auto asked = [&] {
    std::ifstream file(written);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    return testkit::CountOf(text, "\x1b[6n");
  };
  ASSERT_NE(lines(holds("> ")).find("> "), std::string::npos);
  const std::string line = "af " + std::string(60, '1') + std::string(67, '2');
  tmux({"send-keys", "-t", "console", "-l", line});
  ASSERT_NE(lines(holds("> " + line + "\n")).find("> " + line + "\n"), std::string::npos);
  std::string shown;
  for (int i = 1; i <= 31; ++i) {  // as a window dragged wider and narrower, then back
    const std::string columns = std::to_string(i == 31 ? 80 : 30 + i * 37 % 70);
    const int asks = asked();
    tmux({"resize-window", "-t", "console", "-x", columns, "-y", "30"});
    lines([&](const std::string&) { return asked() > asks; });
    ASSERT_GT(asked(), asks) << "the console never asked where the cursor went";
    tmux({"send-keys", "-t", "console", "-l", "x"});  // shown once the line is drawn again
    shown = lines(holds("2x\n"));
    tmux({"send-keys", "-t", "console", "BSpace"});
    lines([](const std::string& now) { return now.find("2x\n") == std::string::npos; });
  }
  EXPECT_EQ(testkit::CountOf(shown, "> af"), 1) << shown;
  EXPECT_NE(shown.find("\n> " + line + "x\n"), std::string::npos) << shown;
  // Blanks after the line's end are no text (one may stand where the cursor wrapped).
  const std::string last = lines(holds("> " + line));
  const std::size_t at = last.find("> " + line);
  ASSERT_NE(at, std::string::npos) << last;
  const std::size_t end = last.find('\n', at);
  EXPECT_EQ(last.find_first_not_of(' ', at + 2 + line.size()), end) << last;
}

TEST_F(AtATerminal, CtrlRSearchesAsReadlineDoes) {
  enter("af 7\r", "\nok");
  enter("get\r", "frequency=7 MHz");
  type(std::string(kCtrlR) + "af");
  testkit::Screen shown = screen();
  EXPECT_EQ(shown.rows[shown.cursor_row], "(reverse-i-search)`af': af 7");
  type("\x05");  // Ctrl-E takes the line found, and moves to its end
  shown = screen();
  EXPECT_EQ(shown.rows[shown.cursor_row], "> af 7");
  EXPECT_EQ(shown.cursor_column, 6);
  enter("0\r", "\nok", 2);  // "af 70"
  type(std::string(kCtrlR) + "get");
  type("\x07");  // Ctrl-G gives the line back as it was
  shown = screen();
  EXPECT_EQ(shown.rows[shown.cursor_row], ">");      // rows come without trailing blanks
  enter(std::string(kCtrlR) + "af 7\r", "\nok", 3);  // Enter runs what was found
  EXPECT_EQ(received(),
            (Lines{"set_frequency 7", "get_frequency", "set_frequency 70", "set_frequency 70"}));
}

TEST_F(AtATerminal, KillsGatherForYankAndCtrlUnderscoreUndoes) {
  enter("af 7" + std::string(kCtrlW) + std::string(kCtrlW) + "\x19\r", "\nok");  // Ctrl-Y
  type("get");
  enter("\x01x\x1f\r", "frequency=7 MHz");  // Ctrl-_ takes the x back
  EXPECT_EQ(received(), (Lines{"set_frequency 7", "get_frequency"}));
}

TEST_F(AtATerminal, LongAndWideLinesAreDrawnWhereTheyStand) {
  const std::string digits(100, '1');
  type("af " + digits + std::string(kHome) + "x");
  testkit::Screen shown = screen();
  const int row = shown.cursor_row;
  EXPECT_EQ(shown.rows[row] + shown.rows[row + 1], "> xaf " + digits);
  EXPECT_EQ(shown.rows[row].size(), 80u);
  EXPECT_EQ(shown.cursor_column, 3);
  type(std::string(kEnd) + std::string(kCtrlW) + "\x15");  // Ctrl-U: the line is empty again
  shown = screen();
  EXPECT_EQ(shown.rows[row], ">");  // rows come without trailing blanks
  EXPECT_EQ(shown.rows[row + 1], "");
  type("g\u0435\u0301\u4e16t");  // a combining accent, then a character two columns wide
  shown = screen();
  EXPECT_EQ(shown.rows[row], "> g\u0435\u0301\u4e16t");
  EXPECT_EQ(shown.cursor_column, 2 + 1 + 1 + 2 + 1);
  type(std::string(kLeft) + std::string(kLeft));
  EXPECT_EQ(screen().cursor_column, 2 + 1 + 1);
}

TEST_F(AtATerminal, NonBlockingTerminalIsStillRead) {
  start({}, {.non_blocking_input = true});
  enter("get\r", "frequency=0 MHz");
}

TEST(AtATerminalInAGroup, ASignalForTheConsoleReachesItAlone) {
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
  ASSERT_TRUE(daemon.ok());
  const std::string script = "trap 'echo wrapper got TERM' TERM; " +
                             std::string(CLI_SHORT_WAITS_PATH) + " -addr " + (*daemon)->address() +
                             "; echo console ended $?";
  auto wrapper = TerminalProcess::Start({"/bin/sh", "-c", script}, {});
  ASSERT_TRUE(wrapper.ok());
  ASSERT_TRUE((*wrapper)->WaitUntilEditing(kPatience)) << (*wrapper)->out();
  const std::string pid = std::to_string((*wrapper)->pid());
  pid_t console = 0;
  std::ifstream("/proc/" + pid + "/task/" + pid + "/children") >> console;
  ASSERT_GT(console, 0);
  ::kill(console, SIGTERM);
  ASSERT_TRUE((*wrapper)->WaitForOutput("console ended 143", kPatience)) << (*wrapper)->out();
  EXPECT_EQ((*wrapper)->Wait(kPatience), 0);
  EXPECT_EQ((*wrapper)->out().find("wrapper got TERM"), std::string::npos);
}

// A key at the end of a line of 3000 characters writes the key, not the line; on a line
// taller than the window (38 rows of 80 columns in 24), Home and End keep the cursor on
// screen.
TEST_F(AtATerminal, LongLinesWriteWhatChangedAndKeepTheCursorOnScreen) {
  const std::string line = "af " + std::string(2996, '0') + "1";
  type(line);
  const std::size_t before = cli_->out().size();
  type("8");
  std::cout << "a key at the end of a 3000-character line: " << cli_->out().size() - before
            << " bytes written\n";
  EXPECT_LT(cli_->out().size() - before, 400u);
  type(kHome);
  testkit::Screen shown = screen();
  EXPECT_EQ(shown.rows[shown.cursor_row].substr(0, 8), "> af 000");
  EXPECT_EQ(shown.cursor_column, 2);
  type(kEnd);
  shown = screen();
  EXPECT_TRUE(shown.rows[shown.cursor_row].ends_with("0018")) << shown.rows[shown.cursor_row];
  send("\r", 1);
  EXPECT_EQ(received(), (Lines{"set_frequency 18"}));
}

long peakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  long kib = 0;
  while (status >> field) {
    if (field == "VmHWM:" && status >> kib) return kib;
  }
  return 0;  // ended
}

// 8 MB pasted without Enter: the line outgrows the longest line as it arrives, and the
// console ends as it does for an over-long line through a pipe, its memory and output
// bounded, nothing sent, the terminal as it was.
TEST_F(AtATerminal, AnEightMegabytePasteEndsTheConsoleAsAnOverlongLine) {
  const std::size_t before = cli_->out().size();
  const std::string paste = "af " + std::string((8 << 20) - 3, '0');
  long peak_kib = 0;
  for (std::size_t at = 0; at < paste.size(); at += 4096) {
    cli_->Type(std::string_view(paste).substr(at, 4096));
    peak_kib = std::max(peak_kib, peakResidentKiB(cli_->pid()));
  }
  EXPECT_EQ(cli_->Wait(kPatience), 0);
  const std::size_t written = cli_->out().size() - before;
  std::cout << "8 MB paste: peak resident " << peak_kib << " KiB, " << written
            << " bytes written to the terminal\n";
  EXPECT_LT(peak_kib, 64 * 1024);
  // What is drawn depends on how the paste's pieces arrive (0.4 to 1.2 MB on a loaded
  // machine); the bound is against redrawing the whole line for each key, which wrote
  // hundreds of megabytes.
  EXPECT_LT(written, 8u << 20);
  EXPECT_TRUE(received().empty());
  expectSameMode(cli_->Mode(), freshMode());
}

// A console started with SIGHUP ignored (as nohup starts it) is not ended by one.
TEST(AtATerminalUnderNohup, AnIgnoredHangUpStaysIgnored) {
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
  ASSERT_TRUE(daemon.ok());
  ::signal(SIGHUP, SIG_IGN);  // inherited by the console
  auto cli = TerminalProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", (*daemon)->address()}, {});
  ::signal(SIGHUP, SIG_DFL);
  ASSERT_TRUE(cli.ok());
  ASSERT_TRUE((*cli)->WaitUntilEditing(kPatience)) << (*cli)->out();
  (*cli)->Signal(SIGHUP);
  (*cli)->Type("get\r");
  EXPECT_TRUE((*cli)->WaitForOutput("frequency=0 MHz", kPatience)) << (*cli)->out();
  EXPECT_FALSE((*cli)->Wait(milliseconds(0)).has_value());
}

// TERM unset, or naming a terminal that cannot move its cursor or edits lines itself: the
// terminal's own line mode, and nothing written but the text.
TEST(AtATerminalOfType, DumbTerminalsKeepTheirOwnLineMode) {
  const std::vector<std::vector<std::string>> environments = {
      {}, {"TERM="}, {"TERM=dumb"}, {"TERM=emacs"}, {"TERM=cons25"}};
  for (const std::vector<std::string>& environment : environments) {
    SCOPED_TRACE(testing::PrintToString(environment));
    auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
    ASSERT_TRUE(daemon.ok());
    auto cli = TerminalProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", (*daemon)->address()},
                                      {.environment = environment});
    ASSERT_TRUE(cli.ok());
    ASSERT_TRUE((*cli)->WaitForOutput("> ", kPatience)) << (*cli)->out();
    (*cli)->Type("get\r");
    ASSERT_TRUE((*cli)->WaitForOutput("frequency=0 MHz\r\n> ", kPatience)) << (*cli)->out();
    EXPECT_NE((*cli)->Mode().c_lflag & ICANON, 0u);
    (*cli)->Type(kCtrlD);  // the terminal's own end of input
    EXPECT_EQ((*cli)->Wait(kPatience), 0);
    EXPECT_EQ((*cli)->out().find("\x1b["), std::string::npos) << (*cli)->out();
  }
}

TEST(AtATerminalOfType, EveryOtherTerminalGetsTheEditor) {
  for (const std::string term : {"xterm-256color", "screen", "tmux-256color", "rxvt-unicode",
                                 "putty", "linux", "vt100", "vt220"}) {
    SCOPED_TRACE(term);
    auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
    ASSERT_TRUE(daemon.ok());
    auto cli = TerminalProcess::Start({CLI_SHORT_WAITS_PATH, "-addr", (*daemon)->address()},
                                      {.environment = {"TERM=" + term}});
    ASSERT_TRUE(cli.ok());
    ASSERT_TRUE((*cli)->WaitUntilEditing(kPatience)) << (*cli)->out();
    (*cli)->Type("ge\t\r");
    EXPECT_TRUE((*cli)->WaitForOutput("frequency=0 MHz", kPatience)) << (*cli)->out();
  }
}

// A host without compiled locales (a minimal container, a board without Debian): the
// editor needs none. The console runs in a private mount namespace where /usr/lib/locale
// is an empty tmpfs, with a UTF-8 locale asked for that cannot be loaded.
TEST(AtATerminalWithoutLocales, TheEditorEditsAsEverywhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
  ASSERT_TRUE(daemon.ok());
  const std::string script =
      "mount -t tmpfs tmpfs /usr/lib/locale && [ -z \"$(ls -A /usr/lib/locale)\" ] || exit 77; "
      "exec \"$0\" -addr \"$1\"";
  auto cli = TerminalProcess::Start(
      {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, CLI_SHORT_WAITS_PATH,
       (*daemon)->address()},
      {.environment = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"}});
  ASSERT_TRUE(cli.ok());
  if (!(*cli)->WaitUntilEditing(kPatience)) {
    if ((*cli)->Wait(kPatience) == 77) GTEST_SKIP() << "no private mount namespace here";
    FAIL() << (*cli)->out();
  }
  (*cli)->Type("ge\t\r");
  ASSERT_TRUE((*cli)->WaitForOutput("frequency=0 MHz", kPatience)) << (*cli)->out();
  ASSERT_TRUE((*cli)->WaitUntilEditing(kPatience));
  (*cli)->Type("g\u0435\u0301\u4e16t\x1b[D\x1b[D");  // a combining accent, a wide character
  ASSERT_TRUE((*cli)->WaitForOutput("\x1b[3D", kPatience)) << (*cli)->out();
  auto shown = testkit::RenderScreen((*cli)->out());
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown->rows[shown->cursor_row], "> g\u0435\u0301\u4e16t");
  EXPECT_EQ(shown->cursor_column, 2 + 1 + 1);
  EXPECT_EQ(testkit::CommandsReceived(**daemon), (Lines{"get_frequency"}));
}

}  // namespace
}  // namespace cli
