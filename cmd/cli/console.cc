/*
 * Runs the operator's session as nested loops. Run takes an address, waitForClient dials until a
 * link is up, and commandLoop passes each trimmed line to dispatch until an Outcome ends it. kQuit
 * leaves the program and kLinkLost leads back to a new address and a new dial. The three request
 * messages are members reused by every command, so only one exchange may be in progress at a time.
 */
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

}  // namespace

Console::Console(AddressSource address_source, Input& input, Output& output, Timings timings)
    : address_source_(std::move(address_source)),
      input_(input),
      output_(output),
      timings_(timings) {
  // The mutable_ calls are made for their effect: they select each message's payload, which for av
  // and get nothing sets later.
  av_request_.mutable_av();
  get_request_.mutable_get_frequency();
  set_request_.mutable_set_frequency();
}

int Console::Run() {
  for (;;) {
    const std::string address = address_source_();
    std::unique_ptr<link::Client> link = waitForClient(address);
    output_.Write(kConnectedTo);
    output_.Outside(address);
    output_.Write('\n');
    printHelp();
    const Outcome outcome = commandLoop(*link);
    // The link is closed on both ways out, before the exit or the pause.
    link->Close();
    if (outcome == Outcome::kQuit) return 0;
    output_.Line(kLinkLost);
    pause(timings_.lost_pause);
  }
}

std::unique_ptr<link::Client> Console::waitForClient(const std::string& address) {
  for (;;) {
    // The Context lives only inside the lambda, so each attempt gets a full dial_limit of its own.
    Result<std::unique_ptr<link::Client>> link = [&] {
      Context ctx(timings_.dial_limit);
      return link::Client::Dial(ctx, address, timings_.liveness);
    }();
    if (link.ok()) return std::move(link).value();
    output_.Line(kDaemonUnavailable);
    pause(timings_.retry_pause);
  }
}

Console::Outcome Console::commandLoop(link::Client& link) {
  for (;;) {
    const std::optional<std::string_view> line = input_.Next(output_);
    if (!line) return Outcome::kQuit;
    // The line is a view that the next input_.Next call invalidates; dispatch is done with it by
    // then.
    if (const Outcome outcome = dispatch(TrimSpace(*line), link); outcome != Outcome::kNext) {
      return outcome;
    }
  }
}

Console::Outcome Console::dispatch(std::string_view line, link::Client& link) {
  const std::optional<Request> request = FindCommand(line);
  if (!request) {
    output_.Line("unknown command");
    return Outcome::kNext;
  }
  link::ClientMessage* message = nullptr;
  switch (request->command.kind) {
    case CommandKind::kHelp:
      printHelp();
      return Outcome::kNext;
    case CommandKind::kExit:
      return Outcome::kQuit;
    case CommandKind::kAv:
      message = &av_request_;
      break;
    case CommandKind::kGet:
      message = &get_request_;
      break;
    case CommandKind::kSetFrequency: {
      // FindCommand strips one space, so "af  1880" arrives as " 1880" and needs this trim.
      const std::optional<std::uint32_t> frequency = ParseFrequency(TrimSpace(request->argument));
      if (!frequency) {
        output_.Line("invalid frequency");
        return Outcome::kNext;
      }
      message = &set_request_;
      message->mutable_set_frequency()->set_frequency(*frequency);
      break;
    }
  }
  // The cases that send nothing have returned above, so message is set here.
  return sendAndPrint(link, *message) ? Outcome::kNext : Outcome::kLinkLost;
}

bool Console::sendAndPrint(link::Client& link, link::ClientMessage& request) {
  const RequestIdDigits id = requestID();
  request.set_request_id(id.text().data(), id.text().size());
  const Result<const link::ServerMessage*> reply = link.Send(request);
  // Only a failed Send counts as a lost link. An error payload is a normal reply and keeps the
  // session going.
  if (!reply.ok()) {
    output_.Write("error: ");
    output_.Outside(reply.error().text());
    output_.Write('\n');
    return false;
  }
  PrintReply(**reply, output_);
  return true;
}

void Console::printHelp() { output_.Write(HelpText()); }

void Console::pause(std::chrono::milliseconds how_long) {
  // Without the flush the notice could stay buffered for the whole wait.
  output_.Flush();
  std::this_thread::sleep_for(how_long);
}

}  // namespace cli
