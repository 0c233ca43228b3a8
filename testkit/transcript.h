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

// What the console prints on connecting to `address`.
inline std::string Greeting(const std::string& address) {
  return "Подключено к " + address + "\n" + std::string(kHelp);
}

}  // namespace cli::testkit
