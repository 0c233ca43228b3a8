// Every program of the console holds its closed standard streams open, before anything
// else runs. Linked into each program that links the console library; it offers nothing
// to call.
//
// A closed standard stream leaves its number free, and the next descriptor opened would
// take it (gRPC opens one before main): the console would read commands from an eventfd.
// Each such number is held with /dev/null opened for reading, so the stream still acts
// closed: reads end at once, writes fail.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace cli {
namespace {

void holdClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (held != fd && held >= 0) ::close(held);
    }
  }
}

// Runs before any library's initialisers.
[[gnu::section(".preinit_array"),
  gnu::used]] constexpr void (*kHoldStreams)() = holdClosedStandardStreams;

}  // namespace
}  // namespace cli
