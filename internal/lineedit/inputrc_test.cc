/*
 * Checks the inputrc reader from the outside, by what a text or file leaves in a Settings value.
 * Text cases go through InputrcReader::Apply; variables are then compared field by field, while a
 * binding is judged by decoding the bytes a terminal would send and looking the strokes up in a
 * keymap. File cases run in a temporary directory that also serves as the home directory, and
 * cover files that must be refused, bounded includes and the choice of file. Table rows start from
 * fresh Settings, so no row depends on an earlier one.
 */
#include "internal/lineedit/inputrc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

namespace cli::lineedit {
namespace {

using Id = Keymap::Id;

// What `typed` (as a terminal sends it) runs in the keymap.
Command bound(const Settings& settings, Id keymap, std::string_view typed) {
  // The bytes take the path real typing takes, so a binding is found by the key it decodes to and
  // not by its spelling: ESC [ 1 ~ and ESC [ H both decode to Home.
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed(typed, keys);
  // Completes whatever Feed left waiting for more bytes. A lone ESC, for one, stays pending in
  // Feed and becomes a key only here.
  decoder.Expire(keys);
  std::vector<Stroke> strokes;
  for (const Key& key : keys) strokes.push_back(Stroke::Of(key));
  return settings.keymaps[keymap].Find(strokes).command;
}

// The default term has a dash in it so that `$if term=` can be tried against both the whole name
// and the part before the dash. Home and INPUTRC stay empty.
Settings applied(std::string_view text, std::string_view term = "xterm-256color") {
  Settings settings;
  InputrcReader(InputrcEnvironment{.term = term}, settings).Apply(text);
  return settings;
}

// The defaults are those expected of untouched Settings, so a row names only what its text should
// change and `{}` means that nothing changed. Designated initializers must follow the order of
// these fields.
struct Set {
  EditingMode mode = EditingMode::kEmacs;
  BellStyle bell = BellStyle::kAudible;
  bool ignore_case = false;
  bool show_all = false;
  std::optional<int> timeout = 500;
};

// EXPECT rather than ASSERT, so one failing row reports all the fields that differ; the caller's
// SCOPED_TRACE says which row it was.
void expectSet(const Settings& settings, const Set& want) {
  EXPECT_EQ(settings.editing_mode, want.mode);
  EXPECT_EQ(settings.bell_style, want.bell);
  EXPECT_EQ(settings.completion_ignore_case, want.ignore_case);
  EXPECT_EQ(settings.show_all_if_ambiguous, want.show_all);
  EXPECT_EQ(settings.keyseq_timeout_ms, want.timeout);
}

constexpr EditingMode kVi = EditingMode::kVi;

// Variables and conditions as readline reads them; what it does not know is skipped.
TEST(Inputrc, VariablesAndConditions) {
  struct Case {
    std::string_view text;
    Set want;
  };
  // Rows that set a variable twice tell "ignored" from "reset": after `none`, the unknown bell
  // style `loud` must leave `none`. A timeout of zero, below zero or not a number is expected as
  // no timeout, and one too large for an int as INT_MAX. The row with a NUL byte gives its length,
  // since a view made from the literal alone would end at the NUL: 19 bytes, the NUL, the newline
  // and 19 more make 40.
  const Case cases[] = {
      {"", {}},
      {"set editing-mode vi", {.mode = kVi}},
      {"  SET Editing-Mode VI\r", {.mode = kVi}},
      {"set editing-mode vi\nset editing-mode emacs", {}},
      {"set editing-mode ed", {}},
      {"# set editing-mode vi", {}},
      {"set bell-style none", {.bell = BellStyle::kNone}},
      {"set bell-style off", {.bell = BellStyle::kNone}},
      {"set bell-style visible", {.bell = BellStyle::kVisible}},
      {"set bell-style none\nset bell-style loud", {.bell = BellStyle::kNone}},
      {"set completion-ignore-case On", {.ignore_case = true}},
      {"set completion-ignore-case", {.ignore_case = true}},
      {"set completion-ignore-case yes", {}},  // readline's truth: on, 1 or nothing
      {"set show-all-if-ambiguous 1", {.show_all = true}},
      {"set show-all-if-ambiguous on\nset show-all-if-ambiguous off", {}},
      {"set keyseq-timeout 120", {.timeout = 120}},
      {"set keyseq-timeout 0", {.timeout = std::nullopt}},
      {"set keyseq-timeout -5", {.timeout = std::nullopt}},
      {"set keyseq-timeout soon", {.timeout = std::nullopt}},
      {"set keyseq-timeout 99999999999999999999", {.timeout = INT_MAX}},
      {"set input-meta on\nset colored-stats on\nset editing-mode vi", {.mode = kVi}},
      {"$if term=xterm\nset editing-mode vi\n$endif", {.mode = kVi}},  // before its dash
      {"$if term=XTERM-256color\nset editing-mode vi\n$endif", {.mode = kVi}},
      {"$if term=rxvt\nset editing-mode vi\n$endif", {}},
      {"$if term=rxvt\nset editing-mode vi\n$else\nset bell-style none\n$endif",
       {.bell = BellStyle::kNone}},
      {"$if mode=emacs\nset bell-style none\n$endif", {.bell = BellStyle::kNone}},
      {"set editing-mode vi\n$if mode=emacs\nset bell-style none\n$endif", {.mode = kVi}},
      {"$if term=rxvt\n$if mode=emacs\n$else\nset editing-mode vi\n$endif\n$endif", {}},
      {"$if term=xterm\n$if term=rxvt\n$else\nset editing-mode vi\n$endif\n$endif", {.mode = kVi}},
      {"$if Bash\nset editing-mode vi\n$else\nset bell-style none\n$endif",
       {.bell = BellStyle::kNone}},
      {"$if version >= 8.0\nset editing-mode vi\n$endif", {}},
      {"$if term=rxvt\nset editing-mode vi", {}},                     // never closed
      {"$endif\n$else\n$endif\nset editing-mode vi", {.mode = kVi}},  // never opened
      {"$if\nset editing-mode vi\n$endif", {}},
      {"set", {}},
      {"$", {}},
      {std::string_view("set editing-mode vi\0\nset bell-style none", 40),
       {.mode = kVi, .bell = BellStyle::kNone}},
  };
  for (const Case& c : cases) {
    // PrintToString escapes newlines and NUL bytes, so the trace shows the row's exact text on one
    // line.
    SCOPED_TRACE(testing::PrintToString(c.text));
    expectSet(applied(c.text), c.want);
  }
}

// Key bindings by key name and by key sequence, in the keymap chosen, as readline reads
// them; what the editor cannot do leaves the key as it was.
TEST(Inputrc, KeyBindings) {
  // `keymap` is where the typed keys are looked up, not where the text binds them; the text
  // chooses that itself with `set keymap` or the editing mode.
  struct Case {
    std::string_view text;
    Id keymap;
    std::string_view typed;
    Command command;
  };
  // Ctrl-T serves for the lines that must be skipped: it runs transpose-chars beforehand, so
  // finding that command again shows the key was left alone. The macro row expects kNone because
  // Ctrl-X q had no command to keep. The paste marker ESC [ 200 ~ switches the decoder to pasting
  // and yields no key, so that row has to look up another one, Ctrl-K. The two `"q": vi-delete`
  // rows share a text to show that a binding made in vi-command does not reach the emacs keymap.
  const Case cases[] = {
      {"\"\\C-x\\C-r\": kill-whole-line", Id::kEmacs, "\x18\x12", Command::kKillWholeLine},
      {"Control-t: backward-char", Id::kEmacs, "\x14", Command::kBackwardChar},
      {"C-t: backward-char", Id::kEmacs, "\x14", Command::kBackwardChar},
      {"c-T:backward-char", Id::kEmacs, "\x14", Command::kBackwardChar},
      {"Meta-Rubout: kill-word", Id::kEmacs, "\x1b\x7f", Command::kKillWord},
      {"M-DEL: kill-word", Id::kEmacs, "\x1b\x7f", Command::kKillWord},
      {"M--: undo", Id::kEmacs, "\x1b-", Command::kUndo},
      {"C-M-u: undo", Id::kEmacs, "\x1b\x15", Command::kUndo},
      {"TAB: possible-completions", Id::kEmacs, "\t", Command::kPossibleCompletions},
      {"SPC: backward-char", Id::kEmacs, " ", Command::kBackwardChar},
      {"\"\\e[1~\": end-of-line", Id::kEmacs, "\x1b[H", Command::kEndOfLine},  // Home
      {"\"\\e[1;5C\": end-of-line", Id::kEmacs, "\x1b[1;5C", Command::kEndOfLine},
      {"\"\\M-q\": upcase-word", Id::kEmacs, "\x1bq", Command::kUpcaseWord},
      {"\"\\eq\":upcase-word # a comment", Id::kEmacs, "\x1bq", Command::kUpcaseWord},
      {"\"\\C-?\": kill-line", Id::kEmacs, "\x7f", Command::kKillLine},
      {"\"\\001\": end-of-line", Id::kEmacs, "\x01", Command::kEndOfLine},
      {"\"\\x05\": beginning-of-line", Id::kEmacs, "\x05", Command::kBeginningOfLine},
      {"\"\\\"\": upcase-word", Id::kEmacs, "\"", Command::kUpcaseWord},
      {"\"a\"  :  Backward-Char", Id::kEmacs, "a", Command::kBackwardChar},
      {"\"\\C-xq\": \"af 1880\"", Id::kEmacs, "\x18q", Command::kNone},  // a macro
      {"\"\\C-t\": menu-complete", Id::kEmacs, "\x14", Command::kTransposeChars},
      {"\"\\C-t\" backward-char", Id::kEmacs, "\x14", Command::kTransposeChars},
      {"\"\\C-t: backward-char", Id::kEmacs, "\x14", Command::kTransposeChars},
      {"C-t", Id::kEmacs, "\x14", Command::kTransposeChars},
      {": backward-char", Id::kEmacs, "\x14", Command::kTransposeChars},
      {"Hyper-t: backward-char", Id::kEmacs, "\x14", Command::kTransposeChars},
      {"\"\\C-t\":", Id::kEmacs, "\x14", Command::kTransposeChars},
      {"\"\\e[200~\": kill-line", Id::kEmacs, "\x0b", Command::kKillLine},  // a paste: no key
      {"set keymap vi-command\n\"q\": vi-delete", Id::kViCommand, "q", Command::kViDelete},
      {"set keymap vi-command\n\"q\": vi-delete", Id::kEmacs, "q", Command::kSelfInsert},
      {"set keymap vi\nx: backward-char", Id::kViCommand, "x", Command::kBackwardChar},
      {"set keymap vi-move\nx: backward-char", Id::kViCommand, "x", Command::kBackwardChar},
      {"set editing-mode vi\n\"\\C-a\": beginning-of-line", Id::kViInsert, "\x01",
       Command::kBeginningOfLine},
      {"set keymap vi-insert\nset keymap nowhere\nC-a: beginning-of-line", Id::kViInsert, "\x01",
       Command::kBeginningOfLine},
      {"set keymap emacs-meta\nq: upcase-word", Id::kEmacs, "\x1bq", Command::kUpcaseWord},
      {"set keymap emacs-ctlx\n\"\\C-r\": kill-whole-line", Id::kEmacs, "\x18\x12",
       Command::kKillWholeLine},
      {"$if mode=vi\n\"\\C-t\": backward-char\n$endif", Id::kEmacs, "\x14",
       Command::kTransposeChars},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(bound(applied(c.text), c.keymap, c.typed), c.command);
  }
}

// Debian's /etc/inputrc, as the distribution ships it.
constexpr std::string_view kDebianInputrc = R"(# /etc/inputrc - global inputrc for libreadline
# See readline(3readline) and `info rluserman' for more information.

# Be 8 bit clean.
set input-meta on
set output-meta on

# set convert-meta off
# set enable-keypad on
# set bell-style none
# set completion-ignore-case On
# set show-all-if-ambiguous On

$if mode=emacs

"\e[1~": beginning-of-line
"\e[4~": end-of-line

"\e[3~": delete-char
"\e[2~": quoted-insert

# "\e[5~": beginning-of-history
# "\e[6~": end-of-history

"\e[1;5C": forward-word
"\e[1;5D": backward-word
"\e[5C": forward-word
"\e[5D": backward-word
"\e\e[C": forward-word
"\e\e[D": backward-word

$if term=rxvt
"\e[7~": beginning-of-line
"\e[8~": end-of-line
"\eOc": forward-word
"\eOd": backward-word
$endif

# "\e[H": beginning-of-line
# "\e[F": end-of-line

$endif
)";

TEST(Inputrc, DebiansFileReadsCleanly) {
  struct Case {
    std::string_view term;
    bool vi;
    std::string_view typed;
    Command command;
  };
  // ESC [ 5 ~ keeps its built-in command because the file's line for it is commented out.
  // `rxvt-unicode` enters the `$if term=rxvt` block by the part before its dash; there ESC O c
  // decodes to Ctrl with Right. ESC ESC [ D decodes to Meta with Left.
  const Case cases[] = {
      {"xterm", false, "\x1b[1~", Command::kBeginningOfLine},
      {"xterm", false, "\x1b[4~", Command::kEndOfLine},
      {"xterm", false, "\x1b[3~", Command::kDeleteChar},
      {"xterm", false, "\x1b[2~", Command::kQuotedInsert},
      {"xterm", false, "\x1b[5~", Command::kHistorySearchBackward},
      {"xterm", false, "\x1b[1;5C", Command::kForwardWord},
      {"xterm", false, "\x1b\x1b[D", Command::kBackwardWord},
      {"xterm", false, "\x01", Command::kBeginningOfLine},
      {"rxvt-unicode", false, "\x1b[7~", Command::kBeginningOfLine},
      {"rxvt-unicode", false, "\x1bOc", Command::kForwardWord},
      {"xterm", true, "\x1b[2~", Command::kOverwriteMode},  // vi: the emacs part is skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    Settings settings;
    // Set before Apply, because `$if mode=` is decided by the editing mode at the moment the line
    // is read.
    if (c.vi) settings.editing_mode = EditingMode::kVi;
    InputrcReader(InputrcEnvironment{.term = c.term}, settings).Apply(kDebianInputrc);
    // The mode is the one the row chose. The other fields must still hold their defaults, since
    // the only variables the file sets are input-meta and output-meta, which the editor does not
    // have.
    expectSet(settings, {.mode = settings.editing_mode});
    EXPECT_EQ(bound(settings, c.vi ? Id::kViInsert : Id::kEmacs, c.typed), c.command);
  }
}

class InputrcFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, not a pointer to a literal: mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/inputrc_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Handles the FIFO, symlink and subdirectories too. A file of mode 0 is no obstacle, as removal
  // depends on the directory's permissions.
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // The stream is a temporary, so the text is flushed and the file closed before the path is
  // returned. Binary mode keeps the byte counts exact, which the size limit cases need.
  std::string write(const std::string& name, std::string_view text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Reads the file; whether it was used.
  bool read(const std::string& path, Settings& settings) {
    // Home is the test's directory, so `~/` in a path or an `$include` leads back to files made by
    // write(). A new reader for each call starts the file count and the open conditions afresh.
    return InputrcReader(InputrcEnvironment{.term = "xterm", .home = dir_}, settings)
        .ReadFile(path);
  }

  std::string dir_;
};

// A file that cannot be read is not used, and reading it neither blocks nor fails.
TEST_F(InputrcFile, FilesThatCannotBeUsed) {
  // The setting takes 20 bytes, so this file is 20 over the limit. It comes first so that a reader
  // which cut the file short and applied the rest would be caught.
  write("big", "set editing-mode vi\n" + std::string(InputrcReader::kLargestFile, '#'));
  // Exactly at the limit: kLargestFile - 20 bytes of comment, then a newline and 19 bytes of
  // setting. The setting comes last, so it applies only if the whole file is read.
  write("largest", std::string(InputrcReader::kLargestFile - 20, '#') + "\nset editing-mode vi");
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);  // no writer: opened, it would block
  ASSERT_EQ(::mkdir((dir_ + "/directory").c_str(), 0700), 0);
  write("vi", "set editing-mode vi\n");
  ASSERT_EQ(::symlink((dir_ + "/vi").c_str(), (dir_ + "/link").c_str()), 0);
  struct Case {
    std::string path;
    bool used;
  };
  const Case cases[] = {
      {dir_ + "/missing", false},
      {dir_ + "/directory", false},
      {dir_ + "/fifo", false},
      {"/dev/zero", false},
      {"/dev/tty", false},
      {dir_ + "/big", false},
      {"", false},
      {"~nobody/x", false},
      {dir_ + "/largest", true},
      {dir_ + "/link", true},
      {"~/vi", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Settings settings;
    EXPECT_EQ(read(c.path, settings), c.used);
    // Checks the effect as well as the return value: a refused file must have applied nothing.
    EXPECT_EQ(settings.editing_mode, c.used ? EditingMode::kVi : EditingMode::kEmacs);
  }
}

TEST_F(InputrcFile, AFileWithoutReadPermissionIsNotUsed) {
  // mkdtemp makes the directory with mode 0700. It is opened to 0755 so that the child, perhaps
  // running as another user, can reach the file and is refused by the file's own mode.
  const std::string locked = write("locked", "set editing-mode vi\n");
  ::chmod(dir_.c_str(), 0755);
  ::chmod(locked.c_str(), 0);
  // Root reads files whatever their mode, so the reader runs as an unprivileged user.
  const pid_t child = ::fork();
  // The child leaves by _exit on every path. Returning would run the rest of the test program a
  // second time, including the TearDown that deletes the directory.
  if (child == 0) {
    // The group goes first, since a process that has given up root can no longer change it. Status
    // 2 means the privileges could not be dropped, as distinct from 1 for a wrong result.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    Settings settings;
    const bool used = read(locked, settings);
    ::_exit(!used && settings.editing_mode == EditingMode::kEmacs ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// $include reads another file where it stands, but never one it is within, never deeper
// than the deepest include, and never more files than the most in all.
TEST_F(InputrcFile, IncludesAreBounded) {
  // The `$include` stands before the setting, so the setting applies only if reading goes on after
  // the include is refused.
  write("self", "$include " + dir_ + "/self\nset bell-style none\n");
  write("a", "$include " + dir_ + "/b\nset bell-style none\n");
  write("b", "$include " + dir_ + "/a\nset show-all-if-ambiguous on\n");
  // Each file sets the timeout before including the next, so the deepest file read has the last
  // word. The first file counts as depth 1, so chain7 is the last one read and leaves 8.
  for (int i = 0; i < 12; ++i) {  // a chain: each file sets the timeout to its depth
    write("chain" + std::to_string(i), "set keyseq-timeout " + std::to_string(i + 1) +
                                           "\n$include " + dir_ + "/chain" + std::to_string(i + 1) +
                                           "\n");
  }
  // The depth limit alone would still allow 1 + 2 + 4 + ... + 128 = 255 reads over eight levels,
  // so kMostFiles is what stops this one. Each file sets its timeout after its includes, so the
  // expected 1 shows that fan0 was read to its end once the limit was reached.
  for (int i = 0; i < 12; ++i) {  // each file twice in the one before: 4096 without a bound
    const std::string next = "$include ~/fan" + std::to_string(i + 1) + "\n";
    write("fan" + std::to_string(i), next + next + "set keyseq-timeout " + std::to_string(i + 1));
  }
  write("open", "$if term=rxvt\n");
  write("after-open", "$include ~/open\nset editing-mode vi\n");
  // Had the include been followed, `self` would have turned the bell off.
  write("skipped", "$if term=rxvt\n$include ~/self\n$endif\n");
  write("relative", "$include vi\n");
  write("vi", "set editing-mode vi\n");
  struct Case {
    std::string name;
    Set want;
  };
  const Case cases[] = {
      {"self", {.bell = BellStyle::kNone}},
      {"a", {.bell = BellStyle::kNone, .show_all = true}},
      {"chain0", {.timeout = InputrcReader::kDeepestInclude}},
      {"fan0", {.timeout = 1}},
      {"after-open", {.mode = kVi}},  // an included file's `$if` ends with it
      {"skipped", {}},
      {"relative", {}},  // as readline: from the working directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    // A refused include does not make the file that holds it count as unread.
    EXPECT_TRUE(read(dir_ + "/" + c.name, settings));
    expectSet(settings, c.want);
  }
}

// Readline's order: $INPUTRC alone where set; else ~/.inputrc; else /etc/inputrc.
TEST_F(InputrcFile, WhichFileIsRead) {
  // The two files set different variables, so the result tells which of them was read and that the
  // other was not.
  write(".inputrc", "set editing-mode vi\n");
  const std::string other = write("other", "set bell-style none\n");
  const std::string empty_home = dir_ + "/empty";
  ASSERT_EQ(::mkdir(empty_home.c_str(), 0700), 0);

  Settings settings = ReadInputrc({.term = "xterm", .inputrc = other, .home = dir_});
  expectSet(settings, {.bell = BellStyle::kNone});
  // A missing $INPUTRC does not fall back to ~/.inputrc, which would give vi here. The path is a
  // temporary string that the view borrows; it lives until the call has returned.
  settings = ReadInputrc({.term = "xterm", .inputrc = dir_ + "/missing", .home = dir_});
  expectSet(settings, {});
  settings = ReadInputrc({.term = "xterm", .home = dir_});
  expectSet(settings, {.mode = kVi});

  // No ~/.inputrc: the system's file, whatever this machine holds there.
  Settings system;
  // The return value is not checked because the machine may have no such file; `system` then keeps
  // the defaults, which ReadInputrc must give as well.
  InputrcReader(InputrcEnvironment{.term = "xterm"}, system).ReadFile("/etc/inputrc");
  // A home directory without an .inputrc, and no home directory at all, must both lead to the
  // system's file.
  for (const std::string_view home : {std::string_view(empty_home), std::string_view()}) {
    settings = ReadInputrc({.term = "xterm", .home = home});
    expectSet(settings, {.mode = system.editing_mode,
                         .bell = system.bell_style,
                         .ignore_case = system.completion_ignore_case,
                         .show_all = system.show_all_if_ambiguous,
                         .timeout = system.keyseq_timeout_ms});
    // Compares a binding too, since a system file may change keys and no variable: Debian's binds
    // this one, Insert, to quoted-insert.
    EXPECT_EQ(bound(settings, Id::kEmacs, "\x1b[2~"), bound(system, Id::kEmacs, "\x1b[2~"));
  }
}

}  // namespace
}  // namespace cli::lineedit
