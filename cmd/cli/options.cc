/*
 * Turns the argument list into an Options and renders the usage listing, both driven by one table
 * that ties a flag's name and help text to the member it sets. Parsing starts from the defaults
 * and overwrites members as flags are met, so a repeated flag keeps its last value. An error
 * returns at once, and whatever was set before it is dropped.
 */
#include "cmd/cli/options.h"

#include <optional>

#include "internal/common/quote.h"

namespace cli {
namespace {

struct Flag {
  std::string_view name;
  std::string_view usage;
  // A pointer to member lets one entry both write into the Options being parsed and read the
  // default from a fresh one in Usage.
  std::string Options::*value;
};

// In alphabetical order, as the usage listing shows them.
constexpr Flag kFlags[] = {
    {"addr", "explicit gRPC address", &Options::addr},
    {"config", "path to config file", &Options::config_path},
};

const Flag* findFlag(std::string_view name) {
  for (const Flag& flag : kFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

}  // namespace

Result<Options> ParseOptions(std::span<const char* const> args) {
  Options options;
  while (!args.empty()) {
    const std::string_view arg = args.front();
    if (arg.size() < 2 || arg[0] != '-') break;  // not an option, or a lone dash
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Error("bad flag syntax: " + std::string(arg));
    }
    args = args.subspan(1);

    std::optional<std::string_view> value;
    // Only the first "=" splits: "-addr=x=y" gives the value "x=y". "-addr=" gives an empty value
    // that still counts as given, so the next argument is not consumed.
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const Flag* flag = findFlag(name);
    if (flag == nullptr) {
      // A help request returns fresh options, without the values parsed so far, and leaves the
      // remaining arguments unread.
      if (name == "h" || name == "help") return Options{.help = true};
      return Error("flag provided but not defined: -" + std::string(name));
    }
    if (!value) {
      if (args.empty()) return Error("flag needs an argument: -" + std::string(name));
      value = args.front();
      args = args.subspan(1);
    }
    options.*flag->value = *value;
  }
  return options;
}

std::string Usage(std::string_view program) {
  const Options defaults;
  std::string text = "Usage of " + std::string(program) + ":\n";
  for (const Flag& flag : kFlags) {
    text += "  -" + std::string(flag.name) + " string\n    \t" + std::string(flag.usage);
    const std::string& default_value = defaults.*flag.value;
    if (!default_value.empty()) text += " (default " + Quote(default_value) + ")";
    text += '\n';
  }
  return text;
}

}  // namespace cli
