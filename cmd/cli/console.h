// The interactive loop: connect to the daemon, greet, then turn each typed line into one
// exchange and its reply into text; on a lost link, close it, wait and connect again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cmd/cli/input.h"
#include "cmd/cli/output.h"
#include "cmd/cli/timings.h"
#include "internal/link/client.h"

namespace cli {

// Gives the daemon address for the next connection cycle; asked afresh every cycle.
using AddressSource = std::function<std::string()>;

class Console {
 public:
  Console(AddressSource address_source, Input& input, Output& output, Timings timings);

  // Runs connection cycles until "exit" or the end of input; returns the exit status.
  int Run();

 private:
  enum class Outcome { kNext, kQuit, kLinkLost };

  std::unique_ptr<link::Client> waitForClient(const std::string& address);
  Outcome commandLoop(link::Client& link);
  Outcome dispatch(std::string_view line, link::Client& link);
  bool sendAndPrint(link::Client& link, link::ClientMessage& request);
  void printHelp();
  void pause(std::chrono::milliseconds how_long);

  AddressSource address_source_;
  Input& input_;
  Output& output_;
  Timings timings_;
  // One request of each kind, built once: a command only stamps its id (and frequency).
  link::ClientMessage av_request_;
  link::ClientMessage get_request_;
  link::ClientMessage set_request_;
};

}  // namespace cli
