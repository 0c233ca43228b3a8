/*
 * Runs the console with default timings and returns its exit status.
 */
#include "cmd/cli/startup.h"

int main(int argc, char** argv) { return cli::Run(argc, argv, cli::Timings{}); }
