/*
 * Takes the console from its arguments to an exit status: options first, then the config file,
 * then input and output, then the console's own run. Status 2 means bad options, 1 a config that
 * failed to load or output that was lost, and 0 a help request; otherwise the console's status is
 * passed on. The check for a link process precedes option parsing, so that process's arguments are
 * not taken for flags.
 */
#include "cmd/cli/startup.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cmd/cli/console.h"
#include "cmd/cli/input.h"
#include "cmd/cli/options.h"
#include "cmd/cli/output.h"
#include "cmd/cli/resolve_addr.h"
#include "cmd/cli/terminal_input.h"
#include "internal/common/line_reader.h"
#include "internal/config/config.h"
#include "internal/link/framework.h"
#include "internal/link/link_main.h"
#include "internal/link/link_process.h"

namespace cli {
namespace {

// "2024/03/09 07:05:02 <text>\n" in local time.
std::string logLine(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // With a four-digit year the stamp is 20 characters and a terminator, so it fits.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp + std::string(text);
  if (!line.ends_with('\n')) line += '\n';
  return line;
}

void writeError(std::string_view text) {
  Output error(STDERR_FILENO);
  error.Write(text);
  error.Flush();
}

}  // namespace

int Run(int argc, char** argv, const Timings& timings) {
  // The program is its own link process too, when the console starts it as one.
  if (link::IsLinkProcess(argc, argv)) link::ServeLink(link::kLinkProcessFd);
  link::PrepareProtobuf();
  link::LinkProcess::Prepare();
  const std::string_view program = argc > 0 ? argv[0] : "";
  // With argc at 0 there is no program name to skip, and the span is empty.
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Result<Options> options = ParseOptions(args);
  if (!options.ok()) {
    writeError(options.error().text() + "\n" + Usage(program));
    return 2;
  }
  if (options->help) {
    writeError(Usage(program));
    return 0;
  }

  const Result<config::Config> config = config::Load(options->config_path);
  if (!config.ok()) {
    writeError(logLine(config.error().text()));
    return 1;
  }
  link::LinkProcess::StartEarly();

  LineReader reader(STDIN_FILENO, "/dev/stdin");
  PipedInput piped(reader);
  const bool output_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  // The terminal's settings and the user's readline configuration, not the console's.
  const auto environment = [](const char* name) {
    const char* value = std::getenv(name);
    // An unset variable becomes an empty string, as a std::string must not be built from a null
    // pointer.
    return std::string(value != nullptr ? value : "");
  };
  std::unique_ptr<TerminalInput> editor = TerminalInput::Open({.term = environment("TERM"),
                                                               .inputrc = environment("INPUTRC"),
                                                               .home = environment("HOME")});
  Input& input = editor ? static_cast<Input&>(*editor) : piped;
  // Text from outside is escaped only when output goes to a terminal; a pipe or file gets it
  // unchanged.
  Output output(STDOUT_FILENO, output_is_terminal);
  const discovery::Options discovery{.window = timings.discovery_window};
  // The address is resolved at each call of this function, not once here. It captures by
  // reference, so the config, options and discovery settings must outlive the console.
  Console console([&] { return resolveAddr(*config, options->addr, discovery); }, input, output,
                  timings);
  const int status = console.Run();
  // Text still pending goes out before error() is read, or a failure of this last write would go
  // unnoticed.
  output.Flush();
  // Every command has run, but the operator did not see all of it: not a success.
  if (output.error()) {
    writeError(logLine(output.error()->text()));
    return 1;
  }
  return status;
}

}  // namespace cli
