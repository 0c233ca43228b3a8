/*
 * Checks parsing, lookup, the help text, request ids and reply printing without a daemon or a
 * terminal. Most tests run a table of cases through one function. The PrintReply tests build
 * messages in memory and compare what Output holds in pending(), so nothing has to be flushed or
 * captured.
 */
#include "cmd/cli/commands.h"

#include <gtest/gtest.h>

#include <chrono>

namespace cli {
namespace {

TEST(ParseFrequency, AcceptsDecimalDigitsWithin32Bits) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> want;
  };
  // An empty {} expects a refusal. 4294967295 is the largest 32-bit value and one more is refused;
  // leading zeros are accepted, so "007" gives 7.
  const Case cases[] = {
      {"1880", 1880},     {"0", 0},
      {"007", 7},         {"4294967295", 4294967295u},
      {"4294967296", {}}, {"99999999999999999999999", {}},
      {"", {}},           {"+5", {}},
      {"-1", {}},         {"0x10", {}},
      {"1e3", {}},        {"1_000", {}},
      {"1 000", {}},      {"１８８０", {}},  // full-width digits are not decimal digits
      {"18.5", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFrequency(c.text), c.want) << c.text;
}

TEST(HelpText, ListsEveryCommandInItsColumn) {
  // The padding is counted in characters: the Cyrillic label takes more bytes than its width, yet
  // its dash lines up with the others.
  EXPECT_EQ(HelpText(),
            "Доступные команды:\n"
            "  av          - проверить связь с устройством\n"
            "  af <мгц>    - установить частоту, например: af 1880\n"
            "  get         - показать текущую частоту\n"
            "  help        - показать список команд\n"
            "  exit        - выйти из CLI\n");
}

TEST(FindCommand, ExactWordsAndTheArgumentAfterOneSpace) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> word;  // std::nullopt: unknown command
    std::string_view argument = "";
  };
  // Only the first space after "af" is consumed, so a second one stays in the argument. A tab does
  // not count as the separator, and a command without an argument must match the whole line.
  const Case cases[] = {
      {"", "help"},
      {"help", "help"},
      {"exit", "exit"},
      {"av", "av"},
      {"get", "get"},
      {"af 1880", "af", "1880"},
      {"af  1880", "af", " 1880"},
      {"af x", "af", "x"},
      {"af", std::nullopt},
      {"af\t1880", std::nullopt},
      {"afx 1", std::nullopt},
      {"AF 1880", std::nullopt},
      {"Help", std::nullopt},
      {"av x", std::nullopt},
      {"get!", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<Request> found = FindCommand(c.line);
    // This must stop the case on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(found.has_value(), c.word.has_value());
    if (!found) continue;
    EXPECT_EQ(found->command.word, *c.word);
    EXPECT_EQ(found->argument, c.argument);
  }
}

TEST(RequestId, IsTheWallClockInNanoseconds) {
  using std::chrono::nanoseconds;
  const auto now = [] {
    return std::chrono::duration_cast<nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const auto before = now();
  // The id is copied into a string at once: text() is a view into the temporary that requestID()
  // returns, which is gone after this statement.
  const std::string id(requestID().text());
  const auto after = now();
  // A billion seconds is 10^18 nanoseconds, the smallest 19-digit number, and the present clock is
  // past that.
  ASSERT_EQ(id.size(), 19u);
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  // The two readings bracket the id, which holds as long as the wall clock is not set back in
  // between.
  EXPECT_GE(std::stoll(id), before);
  EXPECT_LE(std::stoll(id), after);
}

TEST(PrintReply, OneLinePerPayload) {
  link::ServerMessage none;
  link::ServerMessage av;
  av.mutable_av()->set_ok(true);
  av.mutable_av()->set_hw("R-1 rev.2");
  av.mutable_av()->set_sw("2.4");
  link::ServerMessage av_empty;
  // Calling mutable_av() alone selects the payload, so this reply prints empty texts, while a
  // message with no payload prints "unknown response".
  av_empty.mutable_av();
  link::ServerMessage set;
  set.mutable_set_frequency()->set_ok(false);  // "ok" is not consulted
  link::ServerMessage get;
  get.mutable_get_frequency()->set_frequency(4294967295u);
  link::ServerMessage error;
  error.mutable_error()->set_message("порт занят");
  link::ServerMessage id_only;
  id_only.set_request_id("42");

  const std::pair<const link::ServerMessage*, std::string_view> cases[] = {
      {&av, "ok hw=R-1 rev.2 sw=2.4\n"},
      {&av_empty, "ok hw= sw=\n"},
      {&set, "ok\n"},
      {&get, "frequency=4294967295 MHz\n"},
      {&error, "error: порт занят\n"},
      {&none, "unknown response\n"},
      {&id_only, "unknown response\n"},
  };
  for (const auto& [reply, want] : cases) {
    // A fresh Output for each case keeps earlier replies out of pending().
    Output output(-1);
    PrintReply(*reply, output);
    EXPECT_EQ(output.pending(), want);
  }
}

TEST(PrintReply, DaemonTextCannotDriveATerminal) {
  link::ServerMessage av;
  av.mutable_av()->set_hw("\x1b]0;x\a\x1b[2J");
  // The three last items take different escapes at a terminal: a character above U+00FF, a control
  // character encoded in two bytes, and a byte that is not UTF-8.
  av.mutable_av()->set_sw("ПО \"2.4\" \\ \u202e\xc2\x9b\xff");
  link::ServerMessage error;
  error.mutable_error()->set_message("\x1b[c\x1b[6n\r\n");
  struct Case {
    const link::ServerMessage* reply;
    std::string_view at_terminal;
    std::string_view elsewhere;
  };
  // At a terminal a backslash is doubled, so it can't be mistaken for the start of an escape. The
  // final line feed comes from PrintReply itself and stays real in both forms.
  const Case cases[] = {
      {&av, "ok hw=\\x1b]0;x\\a\\x1b[2J sw=ПО \"2.4\" \\\\ \\u202e\\u009b\\xff\n",
       "ok hw=\x1b]0;x\a\x1b[2J sw=ПО \"2.4\" \\ \u202e\xc2\x9b\xff\n"},
      {&error, "error: \\x1b[c\\x1b[6n\\r\\n\n", "error: \x1b[c\x1b[6n\r\n\n"},
  };
  for (const Case& c : cases) {
    Output terminal(-1, /*guard_terminal=*/true);
    Output pipe(-1);
    PrintReply(*c.reply, terminal);
    PrintReply(*c.reply, pipe);
    EXPECT_EQ(terminal.pending(), c.at_terminal);
    EXPECT_EQ(pipe.pending(), c.elsewhere);
  }
}

}  // namespace
}  // namespace cli
