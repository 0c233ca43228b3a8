#include "cmd/cli/key_decoder.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

std::wstring decode(std::string_view typed) {
  static constexpr std::string_view kBound[] = {"\x1b[C", "\x1b[1;5D", "\x1bOA"};
  KeyDecoder decoder(kBound);
  std::wstring keys;
  for (const char byte : typed) decoder.Feed(byte, keys);
  return keys;
}

TEST(KeyDecoder, ABadByteStandsAloneAndTakesNoNeighbour) {
  struct Case {
    std::string_view typed;
    std::wstring_view keys;
  };
  const Case cases[] = {
      {"af 18\xE1"
       "80",
       L"af 18\uFFFD80"},  // a lead byte whose character never came
      {"af 1\xD0"
       "8",
       L"af 1\uFFFD8"},
      {"a\xFFv", L"a\uFFFDv"},          // a byte no character starts with
      {"get\xD0\r", L"get\uFFFD\r"},    // Enter still ends the line
      {"\x80x", L"\uFFFDx"},            // a continuation byte alone
      {"\xC0\xAF", L"\uFFFD\uFFFD"},    // an overlong form
      {"\xED\xA0\x80", L"\uFFFD"},      // a surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD"},  // past U+10FFFF
      {"\xD0\xB9\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u0439\u20AC\U0001F600"},  // й € 😀
      {"\xE1\x1b[C", L"\uFFFD\x1b[C"},  // a sequence right after a cut character
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.typed), c.keys) << testing::PrintToString(c.typed);
}

TEST(KeyDecoder, EscapeSequencesPassWholeWhenBoundAndOtherwiseVanish) {
  struct Case {
    std::string_view typed;
    std::wstring_view keys;
  };
  const Case cases[] = {
      {"g\x1b[Ce", L"g\x1b[Ce"},          // bound: handed on
      {"\x1b[1;5D", L"\x1b[1;5D"},        // bound, with parameters
      {"\x1bOA", L"\x1bOA"},              // bound, in the SS3 form
      {"g\x1b[5~e\x1b[6~t", L"get"},      // PgUp, PgDn
      {"g\x1b[2~e\x1b[3;5~t", L"get"},    // Insert, Ctrl-Delete
      {"g\x1bOPe\x1b[15~t", L"get"},      // F1, F5
      {"\x1b[200~get\x1b[201~", L"get"},  // a bracketed paste's markers
      {"\x1b"
       "b",
       L"\x1b"
       L"b"},                    // Alt-b
      {"\x1b[\x03x", L"\x03x"},  // not a sequence after all: the rest is read afresh
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.typed), c.keys) << testing::PrintToString(c.typed);
}

}  // namespace
}  // namespace cli
