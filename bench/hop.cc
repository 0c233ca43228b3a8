// The floor of the console's extra hop: two processes passing a request's and a reply's
// worth of bytes back and forth over a socket pair, as the console and its link process
// do for each command. Prints the processor time both took, in microseconds.
//
//   hop COUNT
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// About what one command's request and reply take on the socket pair.
constexpr int kRequestBytes = 40, kReplyBytes = 30;

bool pass(int fd, int send_size, int receive_size) {
  char buffer[64] = {};
  return ::send(fd, buffer, static_cast<std::size_t>(send_size), 0) == send_size &&
         ::read(fd, buffer, sizeof buffer) == receive_size;
}

double microseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_usec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int count = std::atoi(argv[1]);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 1;
  const pid_t echo = ::fork();
  if (echo == 0) {
    ::close(ends[0]);
    char buffer[64];
    while (::read(ends[1], buffer, sizeof buffer) == kRequestBytes) {
      if (::send(ends[1], buffer, kReplyBytes, 0) != kReplyBytes) break;
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  for (int i = 0; i < count; ++i) {
    if (!pass(ends[0], kRequestBytes, kReplyBytes)) return 1;
  }
  ::close(ends[0]);
  ::waitpid(echo, nullptr, 0);
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  std::printf("%.1f\n", microseconds(self.ru_utime) + microseconds(self.ru_stime) +
                            microseconds(children.ru_utime) + microseconds(children.ru_stime));
  return 0;
}
