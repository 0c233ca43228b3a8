// Where vi's motions take the cursor in a line, as readline's vi mode moves it: by words
// (w, b, e: runs of letters, digits and '_', or runs of other non-blank characters; W, B,
// E: runs of non-blanks), to the first non-blank (^), and to a character (f, F, t, T).
// Positions are grapheme cluster bounds, and a character is found as the first of its
// cluster. Each looks at the clusters it passes and no further. Pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace cli::lineedit::vi {

// w, W: the start of the next word, or the end of the line.
std::size_t NextWordStart(std::u32string_view text, std::size_t at, bool big);
// b, B: the start of this word, or of the one before.
std::size_t PreviousWordStart(std::u32string_view text, std::size_t at, bool big);
// e, E: the last cluster of this word, or of the next; `at` itself when none follows.
std::size_t WordEnd(std::u32string_view text, std::size_t at, bool big);
// cw, cW: the last cluster of the word at `at`, a non-blank.
std::size_t LastOfWord(std::u32string_view text, std::size_t at, bool big);
// ^: the first non-blank.
std::size_t FirstNonBlank(std::u32string_view text);

struct CharacterSearch {
  char32_t character;
  bool forward;  // f, t
  bool till;     // t, T: stop next to the character
};
// f, F, t, T: where the `count`th `search.character` on from `at` takes the cursor;
// nothing when there are not so many.
std::optional<std::size_t> FindCharacter(std::u32string_view text, std::size_t at,
                                         const CharacterSearch& search, std::size_t count);

}  // namespace cli::lineedit::vi
