// The command language's pure parts: the commands, frequency parsing, request ids and the
// text printed for each reply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/cli/output.h"
#include "internal/link/client.h"

namespace cli {

enum class CommandKind { kAv, kSetFrequency, kGet, kHelp, kExit };

// One command of the language: dispatch, the command list and completion all read these.
struct Command {
  std::string_view word;  // as typed
  CommandKind kind;
  bool takes_argument;     // typed as the word, one space, then the argument
  std::string_view shown;  // as the command list shows it
  std::string_view description;
};

// Every command, in the order the command list shows them.
inline constexpr std::array<Command, 5> kCommands = {{
    {"av", CommandKind::kAv, false, "av", "проверить связь с устройством"},
    {"af", CommandKind::kSetFrequency, true, "af <мгц>", "установить частоту, например: af 1880"},
    {"get", CommandKind::kGet, false, "get", "показать текущую частоту"},
    {"help", CommandKind::kHelp, false, "help", "показать список команд"},
    {"exit", CommandKind::kExit, false, "exit", "выйти из CLI"},
}};

// What a trimmed line asks for: a command and the text after its word and space.
struct Request {
  const Command& command;
  std::string_view argument;
};

// The command `line` names, compared exactly and case-sensitively; an empty line asks
// for help. std::nullopt for anything else.
std::optional<Request> FindCommand(std::string_view line);

// The command list, six lines, each ending in a line feed.
const std::string& HelpText();

// A frequency in MHz: decimal digits only, 0 to 4294967295.
std::optional<std::uint32_t> ParseFrequency(std::string_view text);

// A request id held without touching the heap.
class RequestIdDigits {
 public:
  std::string_view text() const { return {digits_.data(), size_}; }

 private:
  friend RequestIdDigits requestID();
  std::array<char, 24> digits_{};
  std::size_t size_ = 0;
};

// The wall-clock time in nanoseconds since the Unix epoch, in decimal.
RequestIdDigits requestID();

// Prints the line (with its line feed) that shows `reply` to the operator.
void PrintReply(const link::ServerMessage& reply, Output& output);

}  // namespace cli
