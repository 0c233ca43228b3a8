#include "cmd/cli/startup.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "cmd/cli/console.h"
#include "cmd/cli/output.h"
#include "internal/common/line_reader.h"

namespace cli {

int Run(int argc, char** argv, const Timings& timings) {
  std::string address = "127.0.0.1:50051";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "-addr") address = argv[i + 1];
  }
  LineReader input(STDIN_FILENO, "/dev/stdin");
  Output output(STDOUT_FILENO);
  Console console([&] { return address; }, input, output, timings);
  return console.Run();
}

}  // namespace cli
