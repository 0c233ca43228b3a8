// White-space trimming over UTF-8 text, with Unicode's White_Space set.
#pragma once

#include <string_view>

namespace cli {

// Whether the code point has the Unicode White_Space property: tab, LF, VT, FF, CR,
// U+0085 and the separators (spaces, U+2028, U+2029), by utf8proc's Unicode tables.
bool IsWhiteSpace(char32_t rune);

// `text` without the white space at both of its ends.
std::string_view TrimSpace(std::string_view text);

}  // namespace cli
