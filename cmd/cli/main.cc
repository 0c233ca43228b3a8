#include "cmd/cli/startup.h"
#include "internal/link/framework.h"

int main(int argc, char** argv) {
  cli::link::PrepareFramework();
  return cli::Run(argc, argv, cli::Timings{});
}
