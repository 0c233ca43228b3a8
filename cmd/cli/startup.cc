#include "cmd/cli/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cmd/cli/console.h"
#include "cmd/cli/input.h"
#include "cmd/cli/line_editor.h"
#include "cmd/cli/options.h"
#include "cmd/cli/output.h"
#include "cmd/cli/resolve_addr.h"
#include "internal/common/line_reader.h"
#include "internal/config/config.h"

namespace cli {
namespace {

// "2024/03/09 07:05:02 <text>\n" in local time.
std::string logLine(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp + std::string(text);
  if (!line.ends_with('\n')) line += '\n';
  return line;
}

// A closed standard stream keeps its number free, and the next descriptor opened (gRPC
// opens one before main) would take it: the console would read commands from an eventfd.
// Hold each such number with /dev/null opened for reading, so the stream still acts
// closed: reads end at once, writes fail. This runs before any library's initialisers.
void holdClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (held != fd && held >= 0) ::close(held);
    }
  }
}

void writeError(std::string_view text) {
  Output error(STDERR_FILENO);
  error.Write(text);
  error.Flush();
}

[[gnu::section(".preinit_array"),
  gnu::used]] constexpr void (*kHoldStreams)() = holdClosedStandardStreams;

}  // namespace

int Run(int argc, char** argv, const Timings& timings) {
  const std::string_view program = argc > 0 ? argv[0] : "";
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Result<Options> options = ParseOptions(args);
  if (!options.ok()) {
    if (options.error().text() == kHelpRequested) {
      writeError(Usage(program));
      return 0;
    }
    writeError(options.error().text() + "\n" + Usage(program));
    return 2;
  }

  const Result<config::Config> config = config::Load(options->config_path);
  if (!config.ok()) {
    writeError(logLine(config.error().text()));
    return 1;
  }

  LineReader reader(STDIN_FILENO, "/dev/stdin");
  PipedInput piped(reader);
  const bool output_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  std::unique_ptr<LineEditor> editor;
  if (output_is_terminal && ::isatty(STDIN_FILENO) == 1) editor = LineEditor::Open();
  Input& input = editor ? static_cast<Input&>(*editor) : piped;
  Output output(STDOUT_FILENO, output_is_terminal);
  const discovery::Options discovery{.window = timings.discovery_window};
  Console console([&] { return resolveAddr(*config, options->addr, discovery); }, input, output,
                  timings);
  return console.Run();
}

}  // namespace cli
