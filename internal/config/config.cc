/*
 * Builds a Config by letting the lines of a file overwrite the defaults. Load opens the file and
 * hands its lines to applyLine, which splits a line at its first colon, folds the key, strips the
 * value and stores it, sending numbers through setNumber to ParseInt. Errors come back as values
 * and the first one ends the load, so a half-read Config is not returned.
 */
#include "internal/config/config.h"

#include <fcntl.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "internal/common/line_reader.h"
#include "internal/common/os_error.h"
#include "internal/common/quote.h"
#include "internal/common/trim.h"
#include "internal/common/unique_fd.h"
#include "internal/common/utf8.h"

namespace cli::config {
namespace {

// The key in lower case, as far as comparing it with the known keys needs: ASCII letters,
// plus the two other code points whose lower case is an ASCII letter (U+0130 'İ' -> 'i',
// U+212A KELVIN SIGN -> 'k'). Any other character keeps the key from matching either way.
std::string lowerKey(std::string_view key) {
  std::string lower;
  lower.reserve(key.size());
  while (!key.empty()) {
    const utf8::Rune rune = utf8::DecodeFirst(key);
    if (rune.value >= 'A' && rune.value <= 'Z') {
      lower += static_cast<char>(rune.value - 'A' + 'a');
    } else if (rune.value == 0x0130) {
      lower += 'i';
    } else if (rune.value == 0x212A) {
      lower += 'k';
    } else {
      // Lower-case letters, digits and '_' take this way too, so `grpc_addr` comes out unchanged.
      lower.append(key.substr(0, rune.size));
    }
    key.remove_prefix(rune.size);
  }
  return lower;
}

// Quotes are not paired: both kinds go from both ends, so `'"a"b'` gives `a"b`, and a value of
// nothing but quotes is empty. The result points into `value`.
std::string_view stripQuotes(std::string_view value) {
  constexpr std::string_view kQuotes = "\"'";
  const std::size_t first = value.find_first_not_of(kQuotes);
  if (first == std::string_view::npos) return {};
  return value.substr(first, value.find_last_not_of(kQuotes) - first + 1);
}

// `field` keeps its old value when the text does not parse.
std::optional<Error> setNumber(std::string_view key, std::string_view value, std::int64_t& field) {
  Result<std::int64_t> number = ParseInt(value);
  if (!number.ok()) return Error::Wrap("invalid " + std::string(key), number.error());
  field = *number;
  return std::nullopt;
}

// A missing colon or a bad number is an error; an unknown key falls through the chain and is
// ignored.
std::optional<Error> applyLine(std::string_view line, Config& config) {
  line = TrimSpace(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Error("invalid config line: " + Quote(line));

  const std::string key = lowerKey(TrimSpace(line.substr(0, colon)));
  const std::string_view value = stripQuotes(TrimSpace(line.substr(colon + 1)));
  // Writes both addresses, so a later line for either one still overrides it.
  if (key == "grpc_addr") {
    config.GRPCListenAddr = value;
    config.GRPCAdvertiseAddr = value;
  } else if (key == "grpc_listen_addr") {
    config.GRPCListenAddr = value;
  } else if (key == "grpc_advertise_addr") {
    config.GRPCAdvertiseAddr = value;
  } else if (key == "discovery_port") {
    return setNumber(key, value, config.DiscoveryPort);
  } else if (key == "uart_device") {
    config.UARTDevice = value;
  } else if (key == "uart_baud") {
    return setNumber(key, value, config.UARTBaud);
  }
  return std::nullopt;
}

}  // namespace

Result<std::int64_t> ParseInt(std::string_view text) {
  const auto failure = [text](std::string_view why) {
    return Error("parsing " + Quote(text) + ": " + std::string(why));
  };
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
  if (digits.empty()) return failure("invalid syntax");

  // Digits accumulate in 64 unsigned bits; overflowing those ends the scan at once, while
  // a value beyond the signed range is judged only after every character was checked.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return failure("invalid syntax");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // True exactly when the next step would overflow: after 1844674407370955161 a 5 still fits, a
    // 6 does not.
    if (magnitude > (kMax - digit) / 10) return failure("value out of range");
    magnitude = magnitude * 10 + digit;
  }
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  if (magnitude > kLimit || (!negative && magnitude == kLimit)) {
    return failure("value out of range");
  }
  // Negated while unsigned, as 2^63 has no positive int64: 0 - 2^63 wraps to 2^63 and converts to
  // INT64_MIN.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

Result<Config> Load(const std::string& path) {
  Config config;
  if (path.empty()) return config;
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return config;
    return OsError("open", path, errno);
  }
  LineReader lines(file.get(), path);
  for (;;) {
    Result<std::optional<std::string_view>> line = lines.Next();
    if (!line.ok()) return line.error();
    if (!line->has_value()) break;
    if (std::optional<Error> error = applyLine(**line, config)) return *std::move(error);
  }
  if (config.GRPCAdvertiseAddr.empty()) config.GRPCAdvertiseAddr = config.GRPCListenAddr;
  return config;
}

}  // namespace cli::config
