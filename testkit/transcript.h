// The console's fixed texts, for tests that compare whole transcripts.
#pragma once

#include <string>
#include <string_view>

namespace cli::testkit {

inline constexpr std::string_view kHelp =
    "Доступные команды:\n"
    "  av          - проверить связь с устройством\n"
    "  af <мгц>    - установить частоту, например: af 1880\n"
    "  get         - показать текущую частоту\n"
    "  help        - показать список команд\n"
    "  exit        - выйти из CLI\n";
inline constexpr std::string_view kUnavailable = "Демон недоступен, жду подключение...\n";
inline constexpr std::string_view kLost = "Соединение потеряно, ожидаю демон...\n";

// `out` without the "Демон недоступен" lines that a slow first dial prints before the
// greeting (on a busy machine a dial can take longer than the short-waits build's limit),
// for tests that are not about dialling. Nothing after the first greeting is touched.
inline std::string WithoutSlowFirstDials(std::string_view out) {
  while (out.starts_with(kUnavailable)) out.remove_prefix(kUnavailable.size());
  return std::string(out);
}

// A line the console logs: the date and time, "YYYY/MM/DD hh:mm:ss ", then `rest`, as a
// POSIX extended regular expression (the kind gmock's MatchesRegex takes).
inline std::string LoggedLinePattern(std::string_view rest) {
  std::string pattern = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  pattern += rest;
  return pattern;
}

// What the console prints on connecting to `address`.
inline std::string Greeting(const std::string& address) {
  return "Подключено к " + address + "\n" + std::string(kHelp);
}

}  // namespace cli::testkit
