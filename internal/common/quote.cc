/*
 * Renders bytes as text by decoding one code point at a time and either copying it or writing an
 * escape. Quote() and AppendVisible() share AppendRendered() and differ only in the surrounding
 * quotes and in which printable characters get a backslash, so a change to the escapes affects
 * both.
 */
#include "internal/common/quote.h"

#include <utf8proc.h>

#include "internal/common/utf8.h"

namespace cli {
namespace {

// Writes exactly `digits` digits, highest first and zero-padded: 0x1b with 2 digits shifts by 4,
// then 0, giving "1b". Higher bits are dropped.
void AppendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// The letter of the short escape, or 0 when there is none; NUL has none and so becomes \x00.
char ControlEscape(char32_t rune) {
  switch (rune) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      return 0;
  }
}

void AppendEscaped(std::string& out, char32_t rune) {
  if (const char letter = ControlEscape(rune)) {
    out += '\\';
    out += letter;
  } else if (rune < 0x80) {
    out += "\\x";
    AppendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    AppendHex(out, rune, 4);
  } else {
    out += "\\U";
    AppendHex(out, rune, 8);
  }
}

}  // namespace

bool IsPrintable(char32_t rune) {
  if (rune < 0x80) return rune >= ' ' && rune < 0x7F;
  if (rune > 0x10FFFF) return false;
  // The categories run from letters (Lu) through marks, numbers and punctuation to
  // symbols (So); separators, controls, format characters and the unassigned follow.
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(rune));
  // Relies on the order of utf8proc's category constants, where LU to SO is one unbroken range.
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

namespace {

// `backslashed`: printable characters written with a backslash before them.
void AppendRendered(std::string& out, std::string_view text, std::string_view backslashed) {
  while (!text.empty()) {
    const utf8::Rune rune = utf8::DecodeFirst(text);
    if (!utf8::IsValid(rune)) {
      out += "\\x";
      // Takes the byte from the text, as the decoded value no longer tells which byte it was. An
      // invalid rune has size 1, so each bad byte gets its own escape.
      AppendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else if (rune.value < 0x80 &&
               backslashed.find(static_cast<char>(rune.value)) != std::string_view::npos) {
      out += '\\';
      out += static_cast<char>(rune.value);
    } else if (IsPrintable(rune.value)) {
      out.append(text.substr(0, rune.size));
    } else {
      AppendEscaped(out, rune.value);
    }
    text.remove_prefix(rune.size);
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  AppendRendered(out, text, "\"\\");
  out += '"';
  return out;
}

void AppendVisible(std::string& out, std::string_view text) { AppendRendered(out, text, "\\"); }

}  // namespace cli
