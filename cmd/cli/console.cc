#include "cmd/cli/console.h"

#include <thread>

#include "cmd/cli/commands.h"
#include "internal/common/context.h"
#include "internal/common/trim.h"

namespace cli {
namespace {

constexpr std::string_view kDaemonUnavailable = "Демон недоступен, жду подключение...";
constexpr std::string_view kConnectedTo = "Подключено к ";
constexpr std::string_view kLinkLost = "Соединение потеряно, ожидаю демон...";
constexpr std::string_view kPrompt = "> ";
constexpr std::string_view kSetFrequencyPrefix = "af ";

}  // namespace

Console::Console(AddressSource address_source, LineReader& input, Output& output, Timings timings)
    : address_source_(std::move(address_source)),
      input_(input),
      output_(output),
      timings_(timings) {}

int Console::Run() {
  for (;;) {
    const std::string address = address_source_();
    std::unique_ptr<link::Client> link = waitForClient(address);
    output_.Write(kConnectedTo);
    output_.Line(address);
    printHelp();
    const Outcome outcome = commandLoop(*link);
    link->Close();
    if (outcome == Outcome::kQuit) return 0;
    output_.Line(kLinkLost);
    pause(timings_.lost_pause);
  }
}

std::unique_ptr<link::Client> Console::waitForClient(const std::string& address) {
  for (;;) {
    Result<std::unique_ptr<link::Client>> link = [&] {
      Context ctx(timings_.dial_limit);
      return link::Client::Dial(ctx, address);
    }();
    if (link.ok()) return std::move(link).value();
    output_.Line(kDaemonUnavailable);
    pause(timings_.retry_pause);
  }
}

Console::Outcome Console::commandLoop(link::Client& link) {
  for (;;) {
    output_.Write(kPrompt);
    if (!output_.Flush()) return Outcome::kQuit;  // nobody can see us any more
    Result<std::optional<std::string_view>> line = input_.Next();
    if (!line.ok() || !line->has_value()) return Outcome::kQuit;
    if (const Outcome outcome = dispatch(TrimSpace(**line), link); outcome != Outcome::kNext) {
      return outcome;
    }
  }
}

Console::Outcome Console::dispatch(std::string_view command, link::Client& link) {
  if (command.empty() || command == "help") {
    printHelp();
    return Outcome::kNext;
  }
  if (command == "exit") return Outcome::kQuit;
  link::ClientMessage request;
  if (command == "av") {
    request.mutable_av();
  } else if (command == "get") {
    request.mutable_get_frequency();
  } else if (command.starts_with(kSetFrequencyPrefix)) {
    const std::optional<std::uint32_t> frequency =
        ParseFrequency(TrimSpace(command.substr(kSetFrequencyPrefix.size())));
    if (!frequency) {
      output_.Line("invalid frequency");
      return Outcome::kNext;
    }
    request.mutable_set_frequency()->set_frequency(*frequency);
  } else {
    output_.Line("unknown command");
    return Outcome::kNext;
  }
  request.set_request_id(requestID());
  return sendAndPrint(link, request) ? Outcome::kNext : Outcome::kLinkLost;
}

bool Console::sendAndPrint(link::Client& link, const link::ClientMessage& request) {
  Result<link::ServerMessage> reply = link.Send(request);
  if (!reply.ok()) {
    output_.Write("error: ");
    output_.Line(reply.error().text());
    return false;
  }
  output_.Write(FormatReply(*reply));
  return true;
}

void Console::printHelp() { output_.Write(kHelpText); }

void Console::pause(std::chrono::milliseconds how_long) {
  output_.Flush();
  std::this_thread::sleep_for(how_long);
}

}  // namespace cli
