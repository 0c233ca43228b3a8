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
// e, E: the last cluster of this word, or of the next; the line's last cluster when only
// blanks follow.
std::size_t WordEnd(std::u32string_view text, std::size_t at, bool big);
// The last cluster of the word at `at`, a non-blank.
std::size_t LastOfWord(std::u32string_view text, std::size_t at, bool big);
// Readline's operators move as if a blank followed the line: de on the line's last word
// takes it to the end. e, E so, `count` times: the line's size for that blank.
std::size_t OperatorWordEnd(std::u32string_view text, std::size_t at, std::size_t count, bool big);
// cw, cW `count` times from `at` (on a character): where the change ends, as readline's
// ends it: a word changes to its end, a blank alone, and the blanks after the last word
// changed stay.
std::size_t ChangeWordEnd(std::u32string_view text, std::size_t at, std::size_t count, bool big);
// Ctrl-W in vi mode: where it kills back to from `at`, as readline's vi-unix-word-rubout
// parts the line: blanks at the line's end go with what is before them; then a run of
// blanks and ASCII punctuation, or a run of other characters.
std::size_t UnixWordStart(std::u32string_view text, std::size_t at);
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
