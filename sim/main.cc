// receiver-sim: the simulated receiver daemon as a program, for trying the console by hand
// and for tests that need a daemon in a process of its own (to kill it, for one).
//
//   receiver-sim [--listen=ADDR] [--hw=TEXT] [--sw=TEXT] [--error=TEXT] [--empty]
//                [--end-stream-after=N] [--silent-after=N] [--exit-after=N]
//                [--listen-delay-ms=N]
//                [--discovery-port=N [--discovery-bind=IP] [--advertise=ADDR] [--reply=RAW]...]
//
// It prints "listening on ADDR" (the address it serves, its port filled in) once it serves,
// then one line per message received. --help prints this usage. With
// --discovery-port it also answers discovery requests on that UDP port, bound to
// --discovery-bind (127.0.0.1 unless told otherwise), advertising --advertise (by default
// the address it listens on), or answering with the --reply datagrams instead.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "internal/link/framework.h"
#include "sim/discovery_responder.h"
#include "sim/sim_daemon.h"

namespace {

struct Options {
  std::string listen = "127.0.0.1:50051";
  cli::sim::Behaviour behaviour;
  int exit_after = 0;
  int listen_delay_ms = 0;
  int discovery_port = 0;
  cli::sim::ResponderOptions discovery;
};

constexpr std::string_view kUsage =
    "usage: receiver-sim [--listen=ADDR] [--hw=TEXT] [--sw=TEXT] [--error=TEXT] [--empty]\n"
    "                    [--end-stream-after=N] [--silent-after=N] [--exit-after=N]\n"
    "                    [--listen-delay-ms=N]\n"
    "                    [--discovery-port=N [--discovery-bind=IP] [--advertise=ADDR]\n"
    "                     [--reply=RAW]...]\n";

[[noreturn]] void usage(std::string_view bad) {
  std::cerr << "receiver-sim: bad argument: " << bad << "\n" << kUsage;
  std::exit(2);
}

int number(std::string_view value, std::string_view arg) {
  int parsed = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  if (error != std::errc() || end != value.data() + value.size()) usage(arg);
  return parsed;
}

// `listen` with the port the daemon was given in place of the one asked for (0, say).
std::string servedAddress(const std::string& listen, int port) {
  if (listen.starts_with("unix:")) return listen;
  return listen.substr(0, listen.rfind(':')) + ":" + std::to_string(port);
}

Options parse(int argc, char** argv) {
  Options options;
  cli::sim::Behaviour& b = options.behaviour;
  options.discovery.advertised.clear();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const std::size_t eq = arg.find('=');
    const std::string_view key = arg.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : arg.substr(eq + 1);
    if (key == "--listen")
      options.listen = value;
    else if (key == "--hw")
      b.hw = value;
    else if (key == "--sw")
      b.sw = value;
    else if (key == "--error")
      b.error_reply = value;
    else if (key == "--empty")
      b.empty_replies = true;
    else if (key == "--end-stream-after")
      b.end_stream_after = number(value, arg);
    else if (key == "--silent-after")
      b.silent_after = number(value, arg);
    else if (key == "--exit-after")
      options.exit_after = number(value, arg);
    else if (key == "--listen-delay-ms")
      options.listen_delay_ms = number(value, arg);
    else if (key == "--discovery-port")
      options.discovery_port = number(value, arg);
    else if (key == "--discovery-bind")
      options.discovery.bind_address = value;
    else if (key == "--advertise")
      options.discovery.advertised = value;
    else if (key == "--reply")
      options.discovery.replies.emplace_back(value);
    else if (key == "--help" || key == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else
      usage(arg);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  cli::link::PrepareFramework();
  Options options = parse(argc, argv);
  const int exit_after = options.exit_after;
  // Each message is logged before it is answered, so the log holds it even if we vanish.
  options.behaviour.on_message = [exit_after](int received, const std::string& line) {
    std::cout << line << std::endl;
    if (exit_after > 0 && received >= exit_after) _exit(0);  // vanish mid-exchange
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(options.listen_delay_ms));
  auto daemon = cli::sim::SimDaemon::Start(options.listen, options.behaviour);
  if (!daemon.ok()) {
    std::cerr << "receiver-sim: " << daemon.error().text() << "\n";
    return 1;
  }
  const std::string address = servedAddress(options.listen, (*daemon)->port());
  std::cout << "listening on " << address << std::endl;

  std::unique_ptr<cli::sim::DiscoveryResponder> responder;
  if (options.discovery_port > 0) {
    options.discovery.port = options.discovery_port;
    if (options.discovery.advertised.empty()) options.discovery.advertised = address;
    auto started = cli::sim::DiscoveryResponder::Start(options.discovery);
    if (!started.ok()) {
      std::cerr << "receiver-sim: " << started.error().text() << "\n";
      return 1;
    }
    responder = std::move(started).value();
    std::cout << "discovery on " << options.discovery.bind_address << ":" << responder->port()
              << std::endl;
  }
  for (;;) pause();
}
