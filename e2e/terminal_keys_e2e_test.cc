// Keys at a terminal: each terminal's forms of the editing keys, and readline's emacs keys,
// as the console's editor acts on them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/terminal_fixture.h"

namespace cli {
namespace {

constexpr std::string_view kCtrlA = "\x01", kEsc = "\x1b";

// What a key is tried with: typed before it, and after it; what it sends if it works.
struct Use {
  std::string_view before;
  std::string_view after;
  std::string_view sent;
};
// Only the key meant makes each line right: Left is not Home, word moves are not Home,
// End or a character's move.
constexpr Use kLeftUse{"gt", "e\r", "get_frequency"};
constexpr Use kRightUse{"gt\x01", "e\r", "get_frequency"};
constexpr Use kHomeUse{"et", "g\r", "get_frequency"};
constexpr Use kEndUse{"ge\x01", "t\r", "get_frequency"};
constexpr Use kDeleteUse{"gxet\x01\x06", "\r", "get_frequency"};
constexpr Use kWordLeftUse{"af 880", "1\r", "set_frequency 1880"};
constexpr Use kWordRightUse{"ge\x01", "t\r", "get_frequency"};
constexpr Use kUpUse{"", "\r", "set_frequency 1880"};  // the line before: a word move's
constexpr Use kNothingUse{"ge", "t\r", "get_frequency"};
constexpr Use kHistorySearchUse{"af", "\r", "set_frequency 1880"};  // the newest "af ..."
constexpr Use kBackspaceUse{"gett", "\r", "get_frequency"};
constexpr Use kKillWordBackUse{"af 1880 9", "\r", "set_frequency 1880"};
constexpr Use kKillWordForwardUse{"get xx\x02\x02\x02", "\r", "get_frequency"};

struct TerminalKey {
  std::string_view terminal;
  std::string_view key;
  std::string_view bytes;
  Use use;
};

// One row per terminal and key, in the forms each sends.
constexpr TerminalKey kTerminalKeys[] = {
    {"xterm, VTE", "Left", "\x1b[D", kLeftUse},
    {"xterm, VTE", "Right", "\x1b[C", kRightUse},
    {"xterm, VTE", "Home", "\x1b[H", kHomeUse},
    {"xterm, VTE", "End", "\x1b[F", kEndUse},
    {"xterm, VTE", "Delete", "\x1b[3~", kDeleteUse},
    {"xterm, VTE", "Ctrl-Left", "\x1b[1;5D", kWordLeftUse},
    {"xterm, VTE", "Ctrl-Right", "\x1b[1;5C", kWordRightUse},
    {"xterm, VTE", "Alt-Left", "\x1b[1;3D", kWordLeftUse},
    {"xterm, VTE", "Alt-Right", "\x1b[1;3C", kWordRightUse},
    {"xterm, VTE", "Shift-Left", "\x1b[1;2D", kLeftUse},
    {"xterm, VTE", "Ctrl-Home", "\x1b[1;5H", kHomeUse},
    {"xterm, VTE", "Up", "\x1b[A", kUpUse},
    {"xterm, VTE application mode", "Left", "\x1bOD", kLeftUse},
    {"xterm, VTE application mode", "Home", "\x1bOH", kHomeUse},
    {"xterm, VTE application mode", "End", "\x1bOF", kEndUse},
    {"xterm, VTE application mode", "Up", "\x1bOA", kUpUse},
    {"xterm, VTE", "Alt-B",
     "\x1b"
     "b",
     kWordLeftUse},
    {"xterm, VTE", "Alt-F",
     "\x1b"
     "f",
     kWordRightUse},
    {"xterm, VTE", "Backspace", "\x7f", kBackspaceUse},
    {"xterm, VTE", "Ctrl-Backspace", "\x08", kBackspaceUse},
    {"xterm, VTE", "Alt-Backspace", "\x1b\x7f", kKillWordBackUse},
    {"xterm, VTE", "PgUp", "\x1b[5~", kHistorySearchUse},
    {"xterm, VTE", "Insert (typing over at the end of the line: typing)", "\x1b[2~", kNothingUse},
    {"xterm, VTE", "Ctrl-Delete", "\x1b[3;5~", kKillWordForwardUse},
    {"xterm, VTE", "F1", "\x1bOP", kNothingUse},
    {"xterm, VTE", "F5", "\x1b[15~", kNothingUse},
    {"xterm, VTE", "an empty bracketed paste", "\x1b[200~\x1b[201~", kNothingUse},
    {"tmux, screen", "Home", "\x1b[1~", kHomeUse},
    {"tmux, screen", "End", "\x1b[4~", kEndUse},
    {"tmux, screen", "Alt-Left", "\x1b\x1b[D", kWordLeftUse},
    {"tmux, screen", "Alt-Right", "\x1b\x1b[C", kWordRightUse},
    {"rxvt, urxvt", "Home", "\x1b[7~", kHomeUse},
    {"rxvt, urxvt", "End", "\x1b[8~", kEndUse},
    {"rxvt, urxvt", "Ctrl-Left", "\x1bOd", kWordLeftUse},
    {"rxvt, urxvt", "Ctrl-Right", "\x1bOc", kWordRightUse},
    {"rxvt, urxvt", "Alt-Left", "\x1b\x1b[D", kWordLeftUse},
    {"rxvt, urxvt", "Shift-Left", "\x1b[d", kLeftUse},
    {"rxvt, urxvt", "Ctrl-Home", "\x1b[7^", kHomeUse},
    {"rxvt, urxvt", "Shift-End", "\x1b[8$", kEndUse},
    {"rxvt, urxvt", "Ctrl-Delete", "\x1b[3^", kKillWordForwardUse},
    {"rxvt, urxvt", "F1", "\x1b[11~", kNothingUse},
    {"PuTTY", "Home", "\x1b[1~", kHomeUse},
    {"PuTTY", "End", "\x1b[4~", kEndUse},
    {"PuTTY", "Ctrl-Left (as readline: one character)", "\x1bOD", kLeftUse},
    {"PuTTY", "Alt-Left", "\x1b\x1b[D", kWordLeftUse},
    {"PuTTY", "Delete", "\x1b[3~", kDeleteUse},
    {"Linux console", "Home", "\x1b[1~", kHomeUse},
    {"Linux console", "End", "\x1b[4~", kEndUse},
    {"Linux console", "F1", "\x1b[[A", kNothingUse},
    {"Linux console", "F5", "\x1b[[E", kNothingUse},
    {"VT100", "Left", "\x1b[D", kLeftUse},
    {"VT100 application mode", "Left", "\x1bOD", kLeftUse},
    {"VT100", "PF1", "\x1bOP", kNothingUse},
    {"VT220", "Find", "\x1b[1~", kHomeUse},
    {"VT220", "Select", "\x1b[4~", kEndUse},
    {"VT220", "Remove", "\x1b[3~", kDeleteUse},
    {"VT220", "F6", "\x1b[17~", kNothingUse},
};

TEST_F(AtATerminal, EachTerminalsKeys) {
  send("af 1880\r", 1);
  std::size_t sent = 1;
  for (const TerminalKey& row : kTerminalKeys) {
    SCOPED_TRACE(std::string(row.terminal) + " " + std::string(row.key));
    const std::string line = std::string(row.use.before) + std::string(row.bytes);
    ASSERT_NO_FATAL_FAILURE(send(line + std::string(row.use.after), ++sent));
    EXPECT_EQ(received().back(), row.use.sent);
    if (row.use.sent != "set_frequency 1880") {  // what Up recalls stays "af 1880"
      ASSERT_NO_FATAL_FAILURE(send("af 1880\r", ++sent));
    }
  }
}

struct ReadlineKey {
  std::string_view key;
  std::vector<std::string_view> typed;  // pieces typed, each once the last was drawn
  std::string_view sent;
};

class AtATerminalKeys : public AtATerminal {
 protected:
  // On a console with just the earlier lines "af 1", "af 2" and "get", types the row's
  // pieces and checks what the daemon receives.
  void tryKey(const ReadlineKey& row, const TerminalProcess::Options& options) {
    ASSERT_NO_FATAL_FAILURE(start({}, options));
    ASSERT_NO_FATAL_FAILURE(send("af 1\r", 1));
    ASSERT_NO_FATAL_FAILURE(send("af 2\r", 2));
    ASSERT_NO_FATAL_FAILURE(send("get\r", 3));
    for (std::size_t i = 0; i + 1 < row.typed.size(); ++i) type(row.typed[i]);
    ASSERT_NO_FATAL_FAILURE(send(row.typed.back(), 4));
    EXPECT_EQ(received().back(), row.sent);
  }
};

// Readline's keys, beyond those every terminal has; the earlier lines are "af 1", "af 2"
// and "get".
TEST_F(AtATerminalKeys, ReadlinesKeys) {
  const ReadlineKey keys[] = {
      {"Ctrl-W, back to a blank",
       {"af 18.5\x17"
        "1880\r"},
       "set_frequency 1880"},
      {"Alt-Backspace, back over a word", {"af 1880.5\x1b\x7f\x7f\r"}, "set_frequency 1880"},
      {"Ctrl-T", {"af 1808\x14\r"}, "set_frequency 1880"},
      {"Alt-T", {"1880 af\x1bt\r"}, "set_frequency 1880"},
      {"Alt-L", {"GET\x01\x1bl\r"}, "get_frequency"},
      {"Ctrl-K", {"getxx\x02\x02\x0b\r"}, "get_frequency"},
      {"Alt-D",
       {"xx get\x01\x1b"
        "d\x04\r"},
       "get_frequency"},
      {"Alt-. twice: the last word of the line before the last",
       {"af \x1b.\x1b.\r"},
       "set_frequency 2"},
      {"Alt-<", {"\x1b<\r"}, "set_frequency 1"},
      {"Alt->", {"ge\x1b<\x1b>t\r"}, "get_frequency"},
      {"Ctrl-P, Ctrl-N", {"\x10\x10\x10\x0e\r"}, "set_frequency 2"},
      {"Ctrl-Y, Alt-Y",
       {"1880\x15get\x15"
        "af \x19\x1by\r"},
       "set_frequency 1880"},
      {"Ctrl-Y after Alt-Y: the kill Alt-Y came to",
       {"18\x15x\x15"
        "af \x19\x1by\x19\r"},
       "set_frequency 1818"},
      {"a recalled line keeps its edits while others are shown",
       {"\x1b[A\x1b[A\x7f"
        "7\x1b[A\x1b[B\r"},
       "set_frequency 7"},
      {"Ctrl-_: typed one by one, one step",
       {"af 1880", "\x01", "x", "y", "z", "\x1f\r"},
       "set_frequency 1880"},
      {"Ctrl-X Ctrl-U", {"af 1880", "\x01", "x", "y", "\x18\x15\r"}, "set_frequency 1880"},
      {"Ctrl-S after Ctrl-R",
       {"\x12"
        "af\x12\x12\x13\r"},
       "set_frequency 2"},
      {"Escape ends a search, the next key kept",
       {"\x12"
        "2",
        std::string_view(kEsc), "0\r"},
       "set_frequency 2"},
      {"Up after a search steps from the match",
       {"\x12"
        "af 2\x1b[A\r"},
       "set_frequency 1"},
      {"Down after a search steps from the match",
       {"\x12"
        "af 1\x1b[B\r"},
       "set_frequency 2"},
      {"Ctrl-G ends a search with the line as it was",
       {"get\x12"
        "af\x07\r"},
       "get_frequency"},
      {"Enter ends a search and runs the match",
       {"\x12"
        "af 1\r"},
       "set_frequency 1"},
  };
  for (const ReadlineKey& row : keys) {
    SCOPED_TRACE(row.key);
    ASSERT_NO_FATAL_FAILURE(tryKey(row, {}));
  }
}

// Numeric arguments, the mark, Alt-\ and the character searches; each row gives what bash's
// readline 8.2 gives for the same keys.
TEST_F(AtATerminalKeys, ArgumentsMarkAndCharacterSearches) {
  const ReadlineKey keys[] = {
      {"Alt-2 Ctrl-B",
       {"af 180",
        "\x1b"
        "2\x02",
        "8\r"},
       "set_frequency 1880"},
      {"Alt-3 Backspace",
       {"gxxxet\x02\x02",
        "\x1b"
        "3",
        "\x7f\r"},
       "get_frequency"},
      {"Alt-- Ctrl-K", {"x af 1880", "\x01\x06\x06", "\x1b-\x0b\r"}, "set_frequency 1880"},
      {"Alt-2 Alt-B",
       {"af 1880 x y",
        "\x1b"
        "2\x1b"
        "b",
        "\x0b\r"},
       "set_frequency 1880"},
      {"Alt-2 Ctrl-T",
       {"af 8180", "\x01\x06\x06\x06\x06",
        "\x1b"
        "2\x14\r"},
       "set_frequency 1880"},
      {"Ctrl-@, Ctrl-X Ctrl-X",
       {"x", std::string_view("\0f 1880", 7), "\x18\x18",
        "\x08"
        "a\r"},
       "set_frequency 1880"},
      {"Alt-Space, Ctrl-X Ctrl-X", {"af", "\x1b 1880", "\x18\x18", " \r"}, "set_frequency 1880"},
      {"Alt-\\", {"a   ", "\x1b\\", "f 1880\r"}, "set_frequency 1880"},
      {"Ctrl-]", {"af 1x880", "\x01\x1dx", "\x04\r"}, "set_frequency 1880"},
      {"Alt-Ctrl-]", {"af 1x880", "\x1b\x1dx", "\x04\r"}, "set_frequency 1880"},
      {"Alt-2 Ctrl-]",
       {"af 1x88x0",
        "\x01\x1b"
        "2",
        "\x1dx", "\x04", "\x01\x1dx\x04\r"},
       "set_frequency 1880"},
  };
  for (const ReadlineKey& row : keys) {
    SCOPED_TRACE(row.key);
    ASSERT_NO_FATAL_FAILURE(tryKey(row, {}));
  }
}

// vi mode, as an inputrc sets it: each row gives what bash's readline 8.2 gives for the same
// keys with "set editing-mode vi". Escape is typed alone: it acts once its wait is over.
TEST_F(AtATerminalKeys, ViModeKeys) {
  const std::string inputrc = testing::TempDir() + "vi.inputrc";
  std::ofstream(inputrc) << "set editing-mode vi\n";
  const TerminalProcess::Options vi{.environment = {"TERM=xterm", "INPUTRC=" + inputrc}};
  const ReadlineKey keys[] = {
      {"Escape, h, i", {"af 180", kEsc, "hi8\r"}, "set_frequency 1880"},
      {"x, p", {"af 1808", kEsc, "hxp\r"}, "set_frequency 1880"},
      {"0, dw, A", {"1880 af", kEsc, "0dwA 1880\r"}, "set_frequency 1880"},
      {"b, X", {"af 18 80", kEsc, "bX\r"}, "set_frequency 1880"},
      {"e, l", {"af 1 880", kEsc, "0eelx\r"}, "set_frequency 1880"},
      {"$, a", {"af 188", kEsc, "0$a0\r"}, "set_frequency 1880"},
      {"^, d0", {"  af 1880", kEsc, "^d0\r"}, "set_frequency 1880"},
      {"f, ;, ,", {"af 1-88-0", kEsc, "0f-;,x$hx\r"}, "set_frequency 1880"},
      {"t, dt", {"af 1xyz880", kEsc, "0t1lldt8\r"}, "set_frequency 1880"},
      {"dT", {"af 1880xyz", kEsc, "dT0x\r"}, "set_frequency 1880"},
      {"F", {"af 18-80-", kEsc, "F-x$x\r"}, "set_frequency 1880"},
      {"r", {"af 1x80", kEsc, "hhr8\r"}, "set_frequency 1880"},
      {"R", {"af 1xx0", kEsc, "0fxR88\x1b\r"}, "set_frequency 1880"},
      {"cw", {"af 99", kEsc, "bcw1880\x1b\r"}, "set_frequency 1880"},
      {"3dw: a count before an operator", {"af 1 2 3 1880", kEsc, "0w3dw\r"}, "set_frequency 1880"},
      {"d2w: a count before a motion", {"af 1 2 1880", kEsc, "0wd2w\r"}, "set_frequency 1880"},
      {"3x", {"af 1880xyz", kEsc, "hh3x\r"}, "set_frequency 1880"},
      {"yw, P", {"af 18", kEsc, "0wywP\r"}, "set_frequency 1818"},
      {"u", {"af 1880", kEsc, "0dwu\r"}, "set_frequency 1880"},
      {". repeats", {"af 1x8x80", kEsc, "0fxx;.\r"}, "set_frequency 1880"},
      {"I", {"f 1880", kEsc, "Ia\r"}, "set_frequency 1880"},
      {"a", {"af 180", kEsc, "hha8\r"}, "set_frequency 1880"},
      {"k, j", {"x", kEsc, "xkkkjA0\r"}, "set_frequency 20"},
      {"/, n, N", {"x", kEsc, "x/af\r", "n", "N", "A0\r"}, "set_frequency 20"},
      {"?", {"x", kEsc, "xkkk", "?2\r", "A0\r"}, "set_frequency 20"},
  };
  for (const ReadlineKey& row : keys) {
    SCOPED_TRACE(row.key);
    ASSERT_NO_FATAL_FAILURE(tryKey(row, vi));
  }
  // From emacs mode, Alt-Ctrl-J: vi's insert keymap, then its command keymap after Escape
  // (as python3's readline 8.2; bash's drops the key after that Escape).
  ASSERT_NO_FATAL_FAILURE(
      tryKey({"Alt-Ctrl-J", {"af 188", "\x1b\n0", kEsc, "0xIa\r"}, "set_frequency 1880"}, {}));
}

TEST_F(AtATerminal, CaseKeysAndCtrlVShowWhatIsSent) {
  type("gET\x01\x1bu");  // Alt-U
  EXPECT_EQ(screen().rows[screen().cursor_row], "> GET");
  type(
      "\x01\x1b"
      "c");  // Alt-C
  EXPECT_EQ(screen().rows[screen().cursor_row], "> Get");
  type("\x05\x16\t\x16\x01");  // Ctrl-V with Tab, with Ctrl-A
  EXPECT_EQ(screen().rows[screen().cursor_row], "> Get^I^A");
  enter("\r", "unknown command");
  EXPECT_TRUE(received().empty());
}

TEST_F(AtATerminal, CtrlLClearsTheScreenAndKeepsTheLine) {
  send("get\r", 1);
  type("af 7\x0c");
  const testkit::Screen shown = screen();
  EXPECT_EQ(shown.rows[0], "> af 7");
  EXPECT_EQ(shown.cursor_row, 0);
  EXPECT_EQ(shown.RowsWith("frequency="), 0);
  send("\r", 2);
  EXPECT_EQ(received().back(), "set_frequency 7");
}

// Leading its own session (a tmux pane's command, ssh -t, docker run -it), the console's
// process group is orphaned and the kernel discards the stop that Ctrl-Z asks for: the
// editor takes its mode again at once, the line stays as shown, and keys act as they come.
TEST_F(AtATerminal, CtrlZWhereTheStopIsDiscardedKeepsEditing) {
  type("af 18");
  cli_->Type("\x1a");  // Ctrl-Z; bracketed paste goes off with the mode and on again with it
  ASSERT_TRUE(cli_->WaitForOutput("\x1b[?2004l\x1b[?2004h", kPatience)) << cli_->out();
  type("80" + std::string(kLeft) + "\x01X");  // Ctrl-A
  const testkit::Screen shown = screen();
  EXPECT_EQ(shown.rows[shown.cursor_row], "> Xaf 1880");
  EXPECT_EQ(shown.cursor_column, 3);
  EXPECT_EQ(cli_->Mode().c_lflag & (ICANON | ECHO), 0u);
  send("\x7f\r", 1);  // Backspace takes the X back
  EXPECT_EQ(received(), (Lines{"set_frequency 1880"}));
}

// Under a shell with job control: Ctrl-Z stops the console, and fg takes it back to the
// line as it stood, in the editor's mode again.
TEST(AtATerminalUnderAShell, CtrlZAndFgKeepTheLine) {
  auto daemon = sim::SimDaemon::Start("127.0.0.1:0", {});
  ASSERT_TRUE(daemon.ok());
  auto shell = testkit::TerminalProcess::Start(
      {"/bin/bash", "--norc", "--noprofile", "--noediting", "-i"},
      {.environment = {"TERM=xterm", "PS1=$ ", "PATH=/usr/bin:/bin"}});
  ASSERT_TRUE(shell.ok());
  testkit::TerminalProcess& terminal = **shell;
  ASSERT_TRUE(terminal.WaitForOutput("$ ", kPatience));
  terminal.Type(std::string(CLI_SHORT_WAITS_PATH) + " -addr " + (*daemon)->address() + "\r");
  ASSERT_TRUE(terminal.WaitUntilEditing(kPatience)) << terminal.out();
  terminal.Type("af 18");
  ASSERT_TRUE(terminal.WaitForOutput("> af 18", kPatience)) << terminal.out();
  terminal.Type("\x1a");  // Ctrl-Z
  ASSERT_TRUE(terminal.WaitForOutput("Stopped", kPatience)) << terminal.out();
  terminal.Type("fg\r");
  ASSERT_TRUE(terminal.WaitUntilEditing(kPatience)) << terminal.out();
  ASSERT_TRUE(terminal.WaitForOutput("> af 18", kPatience, 2)) << terminal.out();
  terminal.Type("80\r");
  ASSERT_TRUE(terminal.WaitForOutput("\nok", kPatience)) << terminal.out();
  EXPECT_EQ(testkit::CommandsReceived(**daemon), (Lines{"set_frequency 1880"}));
  terminal.Type("exit\r");
  ASSERT_TRUE(terminal.WaitForOutput("$ ", kPatience, 3)) << terminal.out();
  terminal.Type("exit\r");
  EXPECT_EQ(terminal.Wait(kPatience), 0);
}

}  // namespace
}  // namespace cli
