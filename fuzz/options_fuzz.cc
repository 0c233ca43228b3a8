// The option parser on any argument vector (the input split at NUL bytes), against a model
// of the option syntax; the usage listing against its literal text.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cmd/cli/options.h"

namespace {

// The parts of the outcome that the fuzzer compares; the initial values are what an empty argument
// vector must give.
struct Parsed {
  std::string config = "configs/config.yaml";
  std::string addr;
  std::string error;  // empty when parsing succeeded
  bool help = false;
};

// Reads options left to right and stops at the first word that is not one, leaving the rest
// unread. A repeated option overwrites its earlier value, and the first error ends the walk.
Parsed model(const std::vector<std::string>& args) {
  Parsed out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // not an option, or a lone dash
    if (arg == "--") break;
    // One dash or two mean the same: "-addr" and "--addr" both leave "addr", while "---addr"
    // leaves "-addr" and is refused below.
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      out.error = "bad flag syntax: " + arg;
      return out;
    }
    // Optional, so that "-addr=" (an empty value) stays distinct from "-addr", which takes the
    // next word.
    std::optional<std::string> value;
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      // Copied before the name is cut at the first '='; "-addr=a=b" gives the value "a=b".
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Returns a fresh Parsed, so values set by earlier options fall back to their defaults and
    // later words go unchecked.
    if (name == "h" || name == "help") return Parsed{.help = true};
    if (name != "config" && name != "addr") {
      out.error = "flag provided but not defined: -" + name;
      return out;
    }
    if (!value) {
      if (i + 1 == args.size()) {
        out.error = "flag needs an argument: -" + name;
        return out;
      }
      // The next word is taken whatever it looks like: "-addr -config" sets addr to "-config".
      value = args[++i];
    }
    (name == "config" ? out.config : out.addr) = *value;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Starting with one empty word keeps back() valid and gives even empty input a program name.
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  const std::string program = words.front();
  words.erase(words.begin());
  std::vector<const char*> args;
  // These pointers borrow from the strings in words, which must not change while args is in use.
  for (const std::string& word : words) args.push_back(word.c_str());
  const cli::Result<cli::Options> parsed = cli::ParseOptions(args);
  const Parsed want = model(words);
  // Success must agree first, since the checks below read the error or the options accordingly.
  if (parsed.ok() != want.error.empty()) std::abort();
  if (!parsed.ok() && parsed.error().text() != want.error) std::abort();
  if (parsed.ok() && (parsed->config_path != want.config || parsed->addr != want.addr ||
                      parsed->help != want.help)) {
    std::abort();
  }
  if (cli::Usage(program) != "Usage of " + program +
                                 ":\n"
                                 "  -addr string\n"
                                 "    \texplicit gRPC address\n"
                                 "  -config string\n"
                                 "    \tpath to config file (default \"configs/config.yaml\")\n") {
    std::abort();
  }
  return 0;
}
