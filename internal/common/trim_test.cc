#include "internal/common/trim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace cli {
namespace {

struct TrimCase {
  std::string_view input;
  std::string_view want;
};

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const TrimCase cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\v\f\r av \r\n", "av"},
      {"\u0085\u00a0get\u1680\u2000", "get"},
      {"\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a x", "x"},
      {"\u2028\u2029\u202f\u205f\u3000af 1\u3000", "af 1"},
      {"a \u00a0 b", "a \u00a0 b"},        // inside stays
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not white space
      {"\u180ex", "\u180ex"},              // nor is the Mongolian vowel separator
      {"\xc2x", "\xc2x"},                  // a broken sequence is not white space
      {"x\xa0", "x\xa0"},                  // nor is a lone continuation byte
      {"x\xe3\x80", "x\xe3\x80"},          // nor a cut-off U+3000
      {"\xc0\xa0y", "\xc0\xa0y"},          // nor an overlong space
      {"\u00a0\xff\u00a0", "\xff"},
      {"привет ", "привет"},
  };
  for (const TrimCase& c : cases) EXPECT_EQ(TrimSpace(c.input), c.want) << c.input;
}

// The set trimmed is exactly the console's: whatever Unicode version the tables follow, a
// code point joins or leaves it only where this test says so.
TEST(IsWhiteSpace, HoldsForExactlyTheListedCodePoints) {
  const std::set<char32_t> listed = {'\t',   '\n',   '\v',   '\f',   '\r',   ' ',    0x0085,
                                     0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                     0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                     0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t rune = 0; rune <= 0x10FFFF; ++rune) {
    ASSERT_EQ(IsWhiteSpace(rune), listed.contains(rune)) << std::hex << std::uint32_t{rune};
  }
  EXPECT_FALSE(IsWhiteSpace(0x110000));
}

}  // namespace
}  // namespace cli
