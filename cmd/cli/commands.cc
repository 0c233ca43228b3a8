/*
 * Turns one typed line into a command with its argument, and one daemon reply into the text the
 * operator sees. FindCommand and helpText both walk kCommands, so a row added there is recognised
 * and listed together. A Request holds a reference into that constant table and a view into the
 * caller's line, so the line must outlive it. ParseFrequency checks the argument, and requestID
 * makes the id for the outgoing message.
 */
#include "cmd/cli/commands.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "internal/common/digits.h"

namespace cli {

namespace {

constexpr std::size_t kShownWidth = 12;  // the command column, in characters

std::size_t characters(std::string_view utf8) {
  std::size_t count = 0;
  // UTF-8 continuation bytes look like 10xxxxxx, so counting the others counts characters: "af
  // <мгц>" is 11 bytes but 8 characters.
  for (const char byte : utf8) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

std::string helpText() {
  std::string text = "Доступные команды:\n";
  for (const Command& command : kCommands) {
    text += "  ";
    text += command.shown;
    // The min stops the unsigned subtraction from wrapping on a label wider than the column. "av"
    // gets 10 spaces, "af <мгц>" gets 4.
    text.append(kShownWidth - std::min(kShownWidth, characters(command.shown)), ' ');
    text += "- ";
    text += command.description;
    text += '\n';
  }
  return text;
}

}  // namespace

std::optional<Request> FindCommand(std::string_view line) {
  if (line.empty()) line = "help";
  for (const Command& command : kCommands) {
    if (!command.takes_argument && line == command.word) return Request{command, {}};
    if (command.takes_argument && line.starts_with(command.word) &&
        line.substr(command.word.size()).starts_with(' ')) {
      return Request{command, line.substr(command.word.size() + 1)};
    }
  }
  return std::nullopt;
}

const std::string& HelpText() {
  static const std::string text = helpText();
  return text;
}

std::optional<std::uint32_t> ParseFrequency(std::string_view text) {
  // The limit makes the narrowing cast below lossless.
  const std::optional<std::uint64_t> value = ParseDigits(text, UINT32_MAX);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

RequestIdDigits requestID() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
  RequestIdDigits id;
  char* const begin = id.digits_.data();
  // to_chars writes no terminating zero, so the length comes from its end pointer; a signed 64-bit
  // count needs at most 20 characters.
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
    // A reply with no payload set lands here too.
    default:
      output.Write("unknown response\n");
      return;
  }
}

}  // namespace cli
