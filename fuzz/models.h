// Small, independent models of the rules the fuzz targets check the product against,
// written from the rules themselves (the literal white-space list, the literal line limit,
// the escape forms, the option syntax), never from the product's own code or constants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli::fuzz {

// One UTF-8 sequence at the front of `text`: its code point and length, or nullopt and a
// length of 1 for a byte that does not start a valid sequence.
struct Decoded {
  std::optional<char32_t> rune;
  std::size_t size;
};

inline Decoded decodeFirst(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t size = 0;
  char32_t value = 0, minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return {std::nullopt, 1};
  }
  if (text.size() < size) return {std::nullopt, 1};
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {std::nullopt, 1};
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {std::nullopt, 1};
  }
  return {value, size};
}

// The characters with the Unicode White_Space property, listed by hand.
inline bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

inline std::string_view trim(std::string_view text) {
  std::vector<std::pair<std::size_t, Decoded>> runes;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decodeFirst(text.substr(at));
    runes.emplace_back(at, d);
    at += d.size;
  }
  std::size_t first = 0, last = runes.size();
  const auto space = [&](std::size_t i) {
    return runes[i].second.rune && isWhiteSpace(*runes[i].second.rune);
  };
  while (first < last && space(first)) ++first;
  while (last > first && space(last - 1)) --last;
  if (first == last) return text.substr(text.size());
  const std::size_t begin = runes[first].first;
  const std::size_t end = runes[last - 1].first + runes[last - 1].second.size;
  return text.substr(begin, end - begin);
}

// Undoes double-quoting: the text between the quotes, escapes resolved; nullopt if the
// text is not one quoted string whose escapes all take their shortest form.
inline std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  std::string_view rest = quoted.substr(1, quoted.size() - 2);
  std::string out;
  const auto hex = [&](std::size_t digits) -> std::optional<std::uint32_t> {
    if (rest.size() < digits) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = rest[i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    rest.remove_prefix(digits);
    return value;
  };
  const std::string_view letters = "abfnrtv", controls = "\a\b\f\n\r\t\v";
  while (!rest.empty()) {
    const char c = rest.front();
    rest.remove_prefix(1);
    if (c == '"') return std::nullopt;  // an inner quote must be escaped
    if (c != '\\') {
      out += c;
      continue;
    }
    if (rest.empty()) return std::nullopt;
    const char kind = rest.front();
    rest.remove_prefix(1);
    if (kind == '\\' || kind == '"') {
      out += kind;
    } else if (const std::size_t at = letters.find(kind); at != std::string_view::npos) {
      out += controls[at];
    } else if (kind == 'x') {
      const auto value = hex(2);
      // A byte with a letter escape, or a printable one, never takes the \x form.
      if (!value || controls.find(static_cast<char>(*value)) != std::string_view::npos ||
          (*value >= 0x20 && *value < 0x7F)) {
        return std::nullopt;
      }
      out += static_cast<char>(*value);
    } else if (kind == 'u' || kind == 'U') {
      const auto value = hex(kind == 'u' ? 4 : 8);
      if (!value || *value < 0x80 || (kind == 'U') != (*value > 0xFFFF)) return std::nullopt;
      const char32_t v = *value;
      if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
      } else if (v < 0x10000) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      }
      out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Whether `text` holds a raw control character (C0, DEL or C1) or a byte that is not UTF-8.
inline bool holdsRawControls(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decodeFirst(text.substr(at));
    if (!d.rune || *d.rune < 0x20 || (*d.rune >= 0x7F && *d.rune <= 0x9F)) return true;
    at += d.size;
  }
  return false;
}

// The lines a reader returns for `input`: split at each line feed, one carriage return
// before it dropped, a last line without a line feed kept; a line of more than 65535
// bytes before its line feed makes reading fail there (`failed`).
struct Lines {
  std::vector<std::string_view> lines;
  bool failed = false;
};

inline Lines splitLines(std::string_view input) {
  constexpr std::size_t kLongestLine = 65535;
  Lines out;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    if (line.size() > kLongestLine) {
      out.failed = true;
      return out;
    }
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.lines.push_back(line);
  }
  return out;
}

}  // namespace cli::fuzz
