// Double-quoted, escaped rendering of any byte string, for error texts that must show
// exactly what was read: printable text as it is, everything else as an escape.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Whether the code point is printable: a letter, mark, number, punctuation, symbol or
// the ASCII space, by utf8proc's Unicode tables (those the line editor measures by).
bool IsPrintable(char32_t rune);

// `text` in double quotes with \\ and \" escaped; \a \b \f \n \r \t \v for those
// controls; \xHH for other control bytes, DEL and bytes that are not valid UTF-8;
// \uHHHH or \UHHHHHHHH for other code points that are not printable.
std::string Quote(std::string_view text);

// Appends `text` as it can safely be shown on a terminal: escaped as by Quote, except that
// nothing is quoted, so a double quote stays as it is. A backslash is doubled, so that a
// literal "\x1b" in the text never looks like the escape for a control byte.
void AppendVisible(std::string& out, std::string_view text);

}  // namespace cli
