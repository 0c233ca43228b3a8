#include "internal/common/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace cli {
namespace {

struct QuoteCase {
  std::string input;
  std::string_view want;
};

TEST(Quote, EscapesExactlyWhatIsNotPrintable) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"- item", R"("- item")"},
      {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
      {"a\tb\x7f", R"("a\tb\x7f")"},
      {"\a\b\f\n\r\v", R"("\a\b\f\n\r\v")"},
      {std::string("\0\x01\x1b", 3), R"("\x00\x01\x1b")"},
      {"порт 50052", R"("порт 50052")"},
      {"日本 ✓ 😀", R"("日本 ✓ 😀")"},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\xd0", R"("\xd0")"},                  // cut-off two-byte sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // an encoded surrogate is not valid UTF-8
      {"\u00a0\u0085\u00ad", R"("\u00a0\u0085\u00ad")"},
      {"\u2028\u200b\ufeff", R"("\u2028\u200b\ufeff")"},
      {"\ue000", R"("\ue000")"},          // private use
      {"\u0378", R"("\u0378")"},          // unassigned
      {"\U000e0001", R"("\U000e0001")"},  // tag character, a format character
      {"\U0010fffd", R"("\U0010fffd")"},  // private use, plane 16
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(Quote(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace cli
