#include "internal/link/link_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>
#include <thread>

#include "internal/common/os_error.h"
#include "internal/link/link_main.h"

namespace cli::link {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// How long a link process that was told to end may take before it is killed.
constexpr milliseconds kEndingGrace(200);

// The link process's descriptors: its end of the socket pair, then the program, which
// exec closes.
constexpr int kProgramFd = kLinkProcessFd + 1;

// The exit status of a new process that could not become a link process.
constexpr int kNotStarted = 127;

int g_program = -1;                           // the program to exec, opened once
char g_program_path[4096] = {};               // and its path, where exec by descriptor fails
bool g_child_signal_ignored = false;          // SIGCHLD, as the console found it
struct sigaction g_previous_child_action {};  // chained to by onChildChange

// --- Link processes watched for stops and ends ---------------------------------------

struct Watched {
  std::atomic<pid_t> pid{0};       // 0: a free slot; -1: one being filled
  std::atomic<bool> ended{false};  // reaped, with `status` known
  std::atomic<int> status{0};      // as waitpid gives it
  std::atomic<int> stopped_by{0};  // the signal that stopped it, which got it killed
};
std::array<Watched, 8> g_watched;  // a console has one link at a time; tests a few

int waitStatusOf(const siginfo_t& change) {
  if (change.si_code == CLD_EXITED) return (change.si_status & 0xff) << 8;
  return change.si_status | (change.si_code == CLD_DUMPED ? 0x80 : 0);
}

// SIGCHLD: reaps a link process that ended, kills one that stopped. Only async-signal-safe
// calls.
void onChildChange(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  for (Watched& watched : g_watched) {
    const pid_t pid = watched.pid.load();
    if (pid <= 0 || watched.ended.load()) continue;
    siginfo_t change{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &change, WEXITED | WSTOPPED | WNOHANG) != 0 ||
        change.si_pid == 0) {
      continue;
    }
    if (change.si_code == CLD_STOPPED) {
      watched.stopped_by.store(change.si_status);
      ::kill(pid, SIGKILL);
      continue;
    }
    watched.status.store(waitStatusOf(change));
    watched.ended.store(true);
  }
  if (g_previous_child_action.sa_flags & SA_SIGINFO) {
    if (g_previous_child_action.sa_sigaction)
      g_previous_child_action.sa_sigaction(signal, info, context);
  } else if (g_previous_child_action.sa_handler != SIG_DFL &&
             g_previous_child_action.sa_handler != SIG_IGN) {
    g_previous_child_action.sa_handler(signal);
  }
  errno = saved_errno;
}

Watched* watchedSlot(pid_t pid) {
  for (Watched& watched : g_watched) {
    if (watched.pid.load() == pid) return &watched;
  }
  return nullptr;
}

Watched* claimSlot() {
  for (Watched& watched : g_watched) {
    pid_t free = 0;
    if (watched.pid.compare_exchange_strong(free, -1)) {
      watched.ended = false;
      watched.stopped_by = 0;
      return &watched;
    }
  }
  return nullptr;
}

// --- Starting one ------------------------------------------------------------------------

// Closes every descriptor from `from` to `to` (inclusive), where close_range is missing
// one at a time, up to `limit`.
void closeBetween(int from, int to, int limit) {
  if (from > to) return;
  if (::close_range(static_cast<unsigned>(from), static_cast<unsigned>(to), 0) == 0) return;
  for (int fd = from; fd <= to && fd < limit; ++fd) ::close(fd);
}

// Leaves the new process with its standard streams on /dev/null (or, in a root without
// /dev, on a pipe that nobody reads), `socket` as kLinkProcessFd, `program` as kProgramFd,
// and nothing else. Only async-signal-safe calls; false if the system refuses a step, so
// that nothing is ever run with the console's own descriptors.
bool arrangeDescriptors(int socket, int program, int limit) {
  // What is not kept goes first, so that even a process at its descriptor limit has room.
  const int low = std::min(socket, program), high = std::max(socket, program);
  closeBetween(STDERR_FILENO + 1, low - 1, limit);
  closeBetween(low + 1, high - 1, limit);
  closeBetween(high + 1, INT_MAX, limit);
  int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nowhere < 0) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    ::close(ends[0]);
    nowhere = ends[1];
  }
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (standard != nowhere && ::dup2(nowhere, standard) != standard) return false;
  }
  if (nowhere > STDERR_FILENO) ::close(nowhere);
  // The socket to its place, the program out of its way first if it stands there.
  if (program == kLinkProcessFd) {
    program = ::fcntl(program, F_DUPFD_CLOEXEC, kProgramFd);
    if (program < 0) return false;
  }
  if (socket != kLinkProcessFd && ::dup2(socket, kLinkProcessFd) != kLinkProcessFd) return false;
  if (program != kProgramFd && ::dup3(program, kProgramFd, O_CLOEXEC) != kProgramFd) return false;
  ::fcntl(kLinkProcessFd, F_SETFD, 0);           // kept across exec
  ::fcntl(kProgramFd, F_SETFD, FD_CLOEXEC);      // exec runs it, and closes it
  closeBetween(kProgramFd + 1, INT_MAX, limit);  // what the moves left behind
  return true;
}

// In the new process, between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeLinkProcess(pid_t console, int socket, const sigset_t& mask,
                                    int descriptor_limit) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // it ends with the console, however the console ends
  if (::getppid() != console) ::_exit(0);
  ::setpgid(0, 0);
  if (!arrangeDescriptors(socket, g_program, descriptor_limit)) ::_exit(kNotStarted);
  // The console's handlers go; what it was started to ignore stays ignored.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0) continue;
    const bool handled = (action.sa_flags & SA_SIGINFO) != 0 ||
                         (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
    if (!handled) continue;
    action = {};
    action.sa_handler = signal == SIGCHLD && g_child_signal_ignored ? SIG_IGN : SIG_DFL;
    ::sigaction(signal, &action, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  char name[kLinkProcessName.size() + 1] = {};
  kLinkProcessName.copy(name, kLinkProcessName.size());
  char argument[kLinkProcessArgument.size() + 1] = {};
  kLinkProcessArgument.copy(argument, kLinkProcessArgument.size());
  char* const argv[] = {name, argument, nullptr};
  ::execveat(kProgramFd, "", argv, environ, AT_EMPTY_PATH);
  // A system (or valgrind) without exec by descriptor: by path, then.
  if (g_program_path[0] != '\0') ::execve(g_program_path, argv, environ);
  ::_exit(127);
}

int descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

}  // namespace

void LinkProcess::Prepare() {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    g_program = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
    const ssize_t length = ::readlink("/proc/self/exe", g_program_path, sizeof g_program_path - 1);
    if (length <= 0) {
      const auto* path = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
      if (path != nullptr) std::snprintf(g_program_path, sizeof g_program_path, "%s", path);
    }
    if (g_program < 0) g_program = ::open(g_program_path, O_PATH | O_CLOEXEC);
    struct sigaction watch {};
    watch.sa_sigaction = onChildChange;
    watch.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigfillset(&watch.sa_mask);
    ::sigaction(SIGCHLD, &watch, &g_previous_child_action);
    g_child_signal_ignored = g_previous_child_action.sa_handler == SIG_IGN &&
                             (g_previous_child_action.sa_flags & SA_SIGINFO) == 0;
    if (g_child_signal_ignored) g_previous_child_action = {};
  });
}

namespace {

// The link process StartEarly started, until a Start takes it.
std::unique_ptr<LinkProcess>& early() {
  static std::unique_ptr<LinkProcess> process;
  return process;
}

}  // namespace

void LinkProcess::StartEarly() {
  Result<std::unique_ptr<LinkProcess>> process = startNew();
  if (process.ok()) early() = std::move(process).value();
}

Result<std::unique_ptr<LinkProcess>> LinkProcess::Start() {
  if (early()) return std::move(early());  // one that has died since fails its dial
  return startNew();
}

Result<std::unique_ptr<LinkProcess>> LinkProcess::startNew() {
  Prepare();
  if (g_program < 0) return OsError("open", "the program's own file", ENOENT);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return OsError("socketpair", "", errno);
  }
  UniqueFd ours(ends[0]), theirs(ends[1]);
  Watched* slot = claimSlot();
  if (slot == nullptr) return Error("too many link processes at once");
  const int descriptor_limit = descriptorLimit();
  const pid_t console = ::getpid();
  // No handler of the console's may run in the new process before exec, and the watch
  // knows the new process before its SIGCHLD can come.
  sigset_t all, mask;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &mask);
  const pid_t pid = ::fork();
  if (pid == 0) becomeLinkProcess(console, theirs.get(), mask, descriptor_limit);
  const int fork_error = errno;
  slot->pid = pid > 0 ? pid : 0;
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  if (pid < 0) return OsError("fork", "", fork_error);
  return std::unique_ptr<LinkProcess>(new LinkProcess(pid, std::move(ours)));
}

LinkProcess::Ending LinkProcess::Ended() {
  End();
  const int status = status_.value_or(0);
  if (stopped_by_ != 0) return {Ending::kStopped, stopped_by_};
  if (WIFSIGNALED(status)) return {Ending::kSignalled, WTERMSIG(status)};
  switch (WEXITSTATUS(status)) {
    case kExceededMemory:
      return {Ending::kExceededMemory};
    case kExceededCpu:
      return {Ending::kExceededCpu};
    case kNotStarted:
      return {Ending::kNotStarted};
    default:
      return {Ending::kExited};
  }
}

void LinkProcess::End() {
  if (pid_ <= 0) return;
  fd_ = UniqueFd();  // the link process reads the end of its input, and ends
  Watched* slot = watchedSlot(pid_);
  const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  const auto hasEnded = [&] {
    if (slot != nullptr && slot->ended) {
      status_ = slot->status.load();
      return true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    return true;
  };
  // Waits for the end until `deadline`: on the process's descriptor where the system has
  // them, else a moment at a time.
  const auto waitUntil = [&](Clock::time_point deadline) {
    while (!hasEnded()) {
      const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      if (process.valid()) {
        pollfd ended{process.get(), POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        if (ended.revents) std::this_thread::yield();  // ended: the watch may be reaping it
      } else {
        std::this_thread::sleep_for(milliseconds(1));
      }
    }
    return true;
  };
  if (!waitUntil(Clock::now() + kEndingGrace)) {
    ::kill(pid_, SIGKILL);
    waitUntil(Clock::time_point::max());
  }
  if (slot != nullptr) {
    stopped_by_ = slot->stopped_by;
    slot->pid = 0;
  }
  pid_ = -1;
}

}  // namespace cli::link
