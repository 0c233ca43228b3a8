// The option parser on any argument vector: arguments are the input split at NUL bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<const char*> args;
  for (const std::string& word : words) args.push_back(word.c_str());
  const cli::Result<cli::Options> parsed = cli::ParseOptions(args);
  if (!parsed.ok() && parsed.error().text().empty()) std::abort();
  if (cli::Usage(words.front()).empty()) std::abort();
  return 0;
}
