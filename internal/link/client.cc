#include "internal/link/client.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "internal/link/dial_target.h"
#include "internal/link/link_main.h"
#include "internal/link/link_process.pb.h"

namespace cli::link {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kUndecodable =
    "rpc error: code = Internal desc = the daemon's message could not be decoded";
constexpr std::string_view kClosed = "rpc error: code = Canceled desc = link is closed";

// A moment past the dial's deadline for the link process to answer: its own start.
constexpr milliseconds kStartGrace(200);

// The processor time the next link may spend between answers. A daemon whose data makes a
// link use up its budget costs every link after it a quarter as much, down to
// kLeastCpuBudget (still far more than the largest reply takes), until a link is answered
// as a daemon answers.
constexpr int kCpuBudgetCut = 4;
constexpr milliseconds kLeastCpuBudget(20);
std::atomic<std::int64_t> g_cpu_budget_ms{kLinkCpuLimit.count()};

// The failure of the exchange under way when its link process ended, as `ending` says.
Error failureOf(const LinkProcess::Ending& ending, milliseconds cpu_budget) {
  const auto refused = [](const std::string& what) {
    return Error(
        "rpc error: code = ResourceExhausted desc = the daemon's data took more than " + what,
        ErrorKind::kRefused);
  };
  const auto ended = [](const std::string& how) {
    return Error("rpc error: code = Internal desc = the link process " + how,
                 ErrorKind::kLinkEnded);
  };
  const auto signal = [](int number) {
    return "signal " + std::to_string(number) + " (" + ::strsignal(number) + ")";
  };
  switch (ending.kind) {
    case LinkProcess::Ending::kExceededMemory:
      return refused(std::to_string(kLinkMemoryLimit >> 20) + " MiB of memory");
    case LinkProcess::Ending::kExceededCpu: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(cpu_budget.count()) / 1000);
      return refused(std::string(seconds) + " s of processor time");
    }
    case LinkProcess::Ending::kStopped:
      return ended("was stopped by " + signal(ending.signal));
    case LinkProcess::Ending::kSignalled:
      return ended("ended by " + signal(ending.signal));
    case LinkProcess::Ending::kNotStarted:
      return ended("could not be started");
    case LinkProcess::Ending::kExited:
      break;
  }
  return ended("ended");
}

// The text and kind of a failure that the link process reported.
Error failureOf(std::string_view payload) {
  process::Failure failure;
  if (!failure.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) {
    return Error("rpc error: code = Internal desc = the link process failed",
                 ErrorKind::kLinkEnded);
  }
  const int kind = failure.kind();
  const bool known = kind >= 0 && kind <= static_cast<int>(ErrorKind::kLinkEnded);
  return Error(failure.text(), known ? static_cast<ErrorKind>(kind) : ErrorKind::kFailed);
}

process::Dial dialOf(const std::string& target, const Context& ctx, const Liveness& liveness,
                     milliseconds cpu_budget) {
  process::Dial dial;
  dial.set_target(target);
  dial.set_deadline_ns(std::chrono::nanoseconds(ctx.deadline().time_since_epoch()).count());
  dial.set_idle_s(liveness.idle.count());
  dial.set_probe_every_s(liveness.probe_every.count());
  dial.set_probes(liveness.probes);
  dial.set_unacknowledged_ms(liveness.unacknowledged.count());
  dial.set_longest_retry_gap_ms(liveness.longest_retry_gap.count());
  dial.set_cpu_budget_ms(cpu_budget.count());
  return dial;
}

}  // namespace

Result<std::unique_ptr<Client>> Client::Dial(const Context& ctx, const std::string& address,
                                             const Liveness& liveness) {
  const std::optional<std::string> target = DialTarget(address);
  // A link process that ends before it answers (killed, say) is replaced at once, once.
  for (int started = 0; target && started < 2 && !ctx.Done(); ++started) {
    Result<std::unique_ptr<LinkProcess>> process = LinkProcess::Start();
    if (!process.ok()) break;
    PairChannel& channel = (*process)->channel();
    const milliseconds cpu_budget(g_cpu_budget_ms.load());
    const process::Dial dial = dialOf(*target, ctx, liveness, cpu_budget);
    const bool told =
        channel.SendBuilt(FrameKind::kDial, [&](std::string& out) { dial.AppendToString(&out); });
    const std::optional<Frame> answer =
        told ? channel.Receive(ctx.deadline() + kStartGrace) : std::nullopt;
    if (answer && answer->kind == FrameKind::kReady) {
      return std::unique_ptr<Client>(new Client(std::move(process).value(), cpu_budget));
    }
    if (answer) break;  // the daemon could not be reached
  }
  // Nobody answers there, as far as the dial can tell: the attempt fails at its limit.
  std::this_thread::sleep_until(ctx.deadline());
  return ctx.Err();
}

Client::Client(std::unique_ptr<LinkProcess> process, milliseconds cpu_budget)
    : process_(std::move(process)), cpu_budget_(cpu_budget) {}

Client::~Client() { Close(); }

Result<const ServerMessage*> Client::Send(const ClientMessage& request) {
  if (!process_) return Error(std::string(kClosed), ErrorKind::kCanceled);
  PairChannel& channel = process_->channel();
  const bool told = channel.SendBuilt(FrameKind::kRequest,
                                      [&](std::string& out) { request.AppendToString(&out); });
  const std::optional<Frame> answer = told ? channel.Receive() : std::nullopt;
  if (!answer || (answer->kind != FrameKind::kReply && answer->kind != FrameKind::kFailure)) {
    const LinkProcess::Ending ending = process_->Ended();
    if (ending.kind == LinkProcess::Ending::kExceededCpu) {
      g_cpu_budget_ms =
          std::max<std::int64_t>(cpu_budget_.count() / kCpuBudgetCut, kLeastCpuBudget.count());
    }
    return failureOf(ending, cpu_budget_);
  }
  if (answer->kind == FrameKind::kFailure) return failureOf(answer->payload);
  g_cpu_budget_ms = kLinkCpuLimit.count();  // answered: the next link gets the whole budget
  if (!reply_.ParseFromArray(answer->payload.data(), static_cast<int>(answer->payload.size()))) {
    return Error(std::string(kUndecodable), ErrorKind::kRefused);
  }
  return &reply_;
}

void Client::Close() { process_.reset(); }

}  // namespace cli::link
