#include "internal/lineedit/unicode.h"

#include <gtest/gtest.h>

namespace cli::lineedit::unicode {
namespace {

// Stepping back a cluster at a time finds the bounds that a walk from the start finds:
// flags (pairs of regional indicators, whose count decides), emoji joined by U+200D,
// letters with their marks, Hangul syllables in parts, CR LF.
TEST(Unicode, ClusterStartFindsTheBoundsFromTheStart) {
  const std::u32string texts[] = {
      U"get",
      U"e\u0301\u0302x",
      U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE",  // DE, FR, one left over
      U"a\U0001F1E9\U0001F1EA\U0001F1EB",
      U"\U0001F468\u200D\U0001F469\u200D\U0001F467x",  // a family
      U"\u200D\U0001F469x\U0001F469\u200D",
      U"\u1100\u1161\u11A8\u1100",  // Hangul jamo: one syllable, then another start
      U"\r\n\r\r",
      U"\u0915\u094D\u0937",  // Devanagari with a virama
  };
  for (const std::u32string& text : texts) {
    SCOPED_TRACE(ToUtf8(text));
    const std::vector<std::size_t> bounds = ClusterBounds(text);
    for (std::size_t i = 1; i < bounds.size(); ++i) {
      EXPECT_EQ(ClusterStart(text, bounds[i]), bounds[i - 1]) << i;
    }
  }
}

}  // namespace
}  // namespace cli::lineedit::unicode
