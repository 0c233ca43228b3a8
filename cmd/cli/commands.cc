#include "cmd/cli/commands.h"

#include <charconv>
#include <chrono>

#include "internal/common/digits.h"

namespace cli {

const std::string_view kHelpText =
    "Доступные команды:\n"
    "  av          - проверить связь с устройством\n"
    "  af <мгц>    - установить частоту, например: af 1880\n"
    "  get         - показать текущую частоту\n"
    "  help        - показать список команд\n"
    "  exit        - выйти из CLI\n";

std::optional<std::uint32_t> ParseFrequency(std::string_view text) {
  const std::optional<std::uint64_t> value = ParseDigits(text, UINT32_MAX);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

RequestID requestID() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
  RequestID id;
  char* const begin = id.digits_.data();
  id.size_ = static_cast<std::size_t>(
      std::to_chars(begin, begin + id.digits_.size(), nanoseconds.count()).ptr - begin);
  return id;
}

void PrintReply(const link::ServerMessage& reply, Output& output) {
  using Payload = link::ServerMessage::PayloadCase;
  switch (reply.payload_case()) {
    case Payload::kAv:
      output.Write("ok hw=");
      output.Outside(reply.av().hw());
      output.Write(" sw=");
      output.Outside(reply.av().sw());
      output.Write('\n');
      return;
    case Payload::kSetFrequency:
      output.Write("ok\n");
      return;
    case Payload::kGetFrequency:
      output.Write("frequency=");
      output.Number(reply.get_frequency().frequency());
      output.Write(" MHz\n");
      return;
    case Payload::kError:
      output.Write("error: ");
      output.Outside(reply.error().message());
      output.Write('\n');
      return;
    default:
      output.Write("unknown response\n");
      return;
  }
}

}  // namespace cli
