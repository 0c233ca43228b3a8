#include "internal/link/client.h"

#include <fcntl.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/delimited_message_util.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "internal/common/unique_fd.h"
#include "internal/link/dial_target.h"
#include "internal/link/link_process.h"
#include "internal/link/link_process.pb.h"

namespace cli::link {
namespace {

using std::chrono::milliseconds;
using Clock = Context::Clock;

constexpr std::string_view kUndecodable =
    "rpc error: code = Internal desc = the daemon's message could not be decoded";
constexpr std::string_view kClosed = "rpc error: code = Canceled desc = link is closed";

// How long a link process that was told to end may take before it is killed.
constexpr milliseconds kEndingGrace(200);

// In the new process: the console's signal handlers and standard streams are not its own.
// (Its other descriptors stay: gRPC, linked into the console, opens some of its own before
// main.) Only calls that are safe between fork and exec.
void becomeLinkProcess(pid_t console, int fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // it ends with the console, however the console ends
  if (::getppid() != console) ::_exit(0);
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &by_default, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (fd == kLinkProcessFd) {
    ::fcntl(fd, F_SETFD, 0);
  } else {
    ::dup2(fd, kLinkProcessFd);
  }
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);  // standard error stays: nothing but a crash writes there
  if (null > STDERR_FILENO) ::close(null);
}

// Whether this process runs more threads than the caller's. Only a process of one thread
// may go on after fork() as it likes; where the count cannot be read, the console's case
// (one thread) is assumed.
bool runsOtherThreads() {
  const UniqueFd stat(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
  char text[1024] = {};
  if (!stat.valid() || ::read(stat.get(), text, sizeof text - 1) <= 0) return false;
  const char* field = std::strrchr(text, ')');  // the name, in parentheses, may hold spaces
  for (int skipped = 0; field != nullptr && skipped < 18; ++skipped) {
    field = std::strchr(field + 1, ' ');
  }
  return field != nullptr && std::atoi(field + 1) > 1;  // field 20: num_threads
}

// The text and kind of a failure that the link process reported.
Error failureOf(const process::Failure& failure) {
  const int kind = failure.kind();
  const bool known = kind >= 0 && kind <= static_cast<int>(ErrorKind::kLinkEnded);
  return Error(failure.text(), known ? static_cast<ErrorKind>(kind) : ErrorKind::kFailed);
}

}  // namespace

// The link process, seen from the console: its process ID and the console's end of their
// socket pair.
class Client::Process {
 public:
  // Starts a link process; null if the system refuses.
  static std::unique_ptr<Process> Start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    UniqueFd ours(ends[0]), theirs(ends[1]);
    // A forked copy of a process of many threads (one that has started gRPC, say) may
    // find locks held for ever: such a process execs its program afresh instead.
    const bool exec_afresh = runsOtherThreads();
    const pid_t console = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return nullptr;
    if (pid == 0) {
      becomeLinkProcess(console, theirs.get());
      if (exec_afresh) {
        char name[kLinkProcessName.size() + 1] = {};
        kLinkProcessName.copy(name, kLinkProcessName.size());
        char* const argv[] = {name, nullptr};
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
      }
      ServeLink(kLinkProcessFd);
    }
    return std::unique_ptr<Process>(new Process(pid, std::move(ours)));
  }

  ~Process() { End(); }

  // Writes one length-delimited message; false once the process has gone.
  bool Tell(const google::protobuf::MessageLite& message) {
    outgoing_.clear();
    {
      google::protobuf::io::StringOutputStream stream(&outgoing_);
      google::protobuf::util::SerializeDelimitedToZeroCopyStream(message, &stream);
    }
    for (std::string_view left = outgoing_; !left.empty();) {
      const ssize_t sent = ::send(fd_.get(), left.data(), left.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      left.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // The next answer, waiting at most until `deadline` when one is given; std::nullopt if
  // the process ended first or the deadline passed.
  std::optional<process::Answer> Hear(std::optional<Clock::time_point> deadline = {}) {
    if (deadline && !readableBy(*deadline)) return std::nullopt;
    process::Answer answer;
    if (!google::protobuf::util::ParseDelimitedFromZeroCopyStream(&answer, &from_, nullptr)) {
      return std::nullopt;
    }
    return answer;
  }

  // Why the process ended, once it has: the failure of the exchange that was under way.
  Error Ended() {
    End();
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == kExceededMemory) {
      return Error("rpc error: code = ResourceExhausted desc = the daemon's data took more than " +
                       std::to_string(kLinkMemoryLimit >> 20) + " MiB of memory",
                   ErrorKind::kRefused);
    }
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == kExceededCpu) {
      return Error("rpc error: code = ResourceExhausted desc = the daemon's data took more than " +
                       std::to_string(kLinkCpuLimit.count() / 1000) + " s of processor time",
                   ErrorKind::kRefused);
    }
    if (WIFSIGNALED(status_)) {
      return Error("rpc error: code = Internal desc = the link process ended by signal " +
                       std::to_string(WTERMSIG(status_)) + " (" + ::strsignal(WTERMSIG(status_)) +
                       ")",
                   ErrorKind::kLinkEnded);
    }
    return Error("rpc error: code = Internal desc = the link process ended", ErrorKind::kLinkEnded);
  }

  // Closes the console's end, which ends the process; one that does not end in a moment
  // is killed. Then it is reaped.
  void End() {
    if (pid_ < 0) return;
    fd_ = UniqueFd();
    const auto deadline = Clock::now() + kEndingGrace;
    while (::waitpid(pid_, &status_, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        break;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
    pid_ = -1;
  }

 private:
  Process(pid_t pid, UniqueFd fd) : pid_(pid), fd_(std::move(fd)), from_(fd_.get()) {}

  bool readableBy(Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
      pollfd ready{fd_.get(), POLLIN, 0};
      const int got = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (got > 0) return true;
      if (got == 0 || errno != EINTR) return false;
    }
  }

  pid_t pid_;
  UniqueFd fd_;
  google::protobuf::io::FileInputStream from_;
  std::string outgoing_;  // reused for every message sent
  int status_ = 0;        // as waitpid gave it, once the process has ended
};

Result<std::unique_ptr<Client>> Client::Dial(const Context& ctx, const std::string& address,
                                             const Liveness& liveness) {
  const std::optional<std::string> target = DialTarget(address);
  if (!target) {
    // No daemon can answer there: the attempt fails as one that nobody answers does.
    std::this_thread::sleep_until(ctx.deadline());
    return ctx.Err();
  }
  std::unique_ptr<Process> process = Process::Start();
  if (!process) {
    std::this_thread::sleep_until(ctx.deadline());
    return ctx.Err();
  }
  process::Dial dial;
  dial.set_target(*target);
  dial.set_deadline_ns(std::chrono::nanoseconds(ctx.deadline().time_since_epoch()).count());
  dial.set_idle_s(liveness.idle.count());
  dial.set_probe_every_s(liveness.probe_every.count());
  dial.set_probes(liveness.probes);
  dial.set_unacknowledged_ms(liveness.unacknowledged.count());
  dial.set_longest_retry_gap_ms(liveness.longest_retry_gap.count());
  // The process answers by the deadline; a moment more covers its own start.
  const std::optional<process::Answer> answer =
      process->Tell(dial) ? process->Hear(ctx.deadline() + kEndingGrace) : std::nullopt;
  if (!answer || !answer->ready()) {
    process->End();
    std::this_thread::sleep_until(ctx.deadline());
    return ctx.Err();
  }
  return std::unique_ptr<Client>(new Client(std::move(process)));
}

Client::Client(std::unique_ptr<Process> process) : process_(std::move(process)) {}

Client::~Client() { Close(); }

Result<const ServerMessage*> Client::Send(const ClientMessage& request) {
  if (!process_) return Error(std::string(kClosed), ErrorKind::kCanceled);
  if (!process_->Tell(request)) return process_->Ended();
  const std::optional<process::Answer> answer = process_->Hear();
  if (!answer) return process_->Ended();
  if (answer->has_failure()) return failureOf(answer->failure());
  if (!reply_.ParseFromString(answer->reply())) {
    return Error(std::string(kUndecodable), ErrorKind::kRefused);
  }
  return &reply_;
}

void Client::Close() { process_.reset(); }

}  // namespace cli::link
