#include "cmd/cli/commands.h"

#include <chrono>

namespace cli {

const std::string_view kHelpText =
    "Доступные команды:\n"
    "  av          - проверить связь с устройством\n"
    "  af <мгц>    - установить частоту, например: af 1880\n"
    "  get         - показать текущую частоту\n"
    "  help        - показать список команд\n"
    "  exit        - выйти из CLI\n";

std::optional<std::uint32_t> ParseFrequency(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string requestID() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

std::string FormatReply(const link::ServerMessage& reply) {
  using Payload = link::ServerMessage::PayloadCase;
  switch (reply.payload_case()) {
    case Payload::kAv:
      return "ok hw=" + reply.av().hw() + " sw=" + reply.av().sw() + "\n";
    case Payload::kSetFrequency:
      return "ok\n";
    case Payload::kGetFrequency:
      return "frequency=" + std::to_string(reply.get_frequency().frequency()) + " MHz\n";
    case Payload::kError:
      return "error: " + reply.error().message() + "\n";
    default:
      return "unknown response\n";
  }
}

}  // namespace cli
