// The line being typed and what editing does to it, apart from any terminal: the text and
// its cursor, which always stands between two grapheme clusters; readline's kill ring
// (kills one after another gather into one entry; Ctrl-Y yanks it, Alt-Y the ones before,
// and the next Ctrl-Y yanks the one Alt-Y came to, until the next kill);
// and undo in readline's steps: a run of up to 20 characters typed one after another is
// one step, as is every other change. Words are runs of letters and digits.
// Pure; one thread.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace cli::lineedit {

class TypedLine {
 public:
  const std::u32string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  // The size of the text in UTF-8.
  std::size_t bytes() const { return bytes_; }

  // A new line (from history, or a search's match) with nothing to undo; the cursor at
  // `cursor`, or at the end.
  void Reset(std::u32string_view text, std::size_t cursor = std::u32string::npos);

  // Typed text: a character typed right after the typed text before it joins its step.
  void Type(std::u32string_view text);
  // Text that comes whole (a completion, a quoted key): a step of its own.
  void Insert(std::u32string_view text);
  void DeleteBack();
  void DeleteForward();

  void Left();
  void Right();
  void Home();
  void End();
  void WordLeft();
  void WordRight();

  void KillWordBack();     // Alt-Backspace: back over non-word characters, then a word
  void KillToBlankBack();  // Ctrl-W: back over blanks, then anything but blanks
  void KillWordForward();
  void KillToStart();
  void KillToEnd();
  // False when nothing was killed yet.
  bool Yank();
  // Replaces what the previous command yanked with the kill before it; false (and
  // nothing done) when the previous command was no yank.
  bool YankPop();
  // Inserts `text` as a yank, or replaces the previous yank with it (`replace`; false when
  // the previous command yanked nothing). Alt-. uses it.
  bool YankText(std::u32string_view text, bool replace);
  // Takes the previous yank out again; false when the previous command yanked nothing.
  bool Unyank();

  // False, with nothing done, when there is nothing to exchange.
  bool TransposeCharacters();
  bool TransposeWords();
  // From the cursor to the end of the word it is in, or of the next word.
  void UpcaseWord();
  void DowncaseWord();
  void CapitalizeWord();

  // False when there is nothing left to undo.
  bool Undo();
  void RevertAll();

 private:
  struct Change {
    std::size_t at;
    std::u32string removed;
    std::u32string inserted;
  };
  struct Step {
    std::vector<Change> changes;
    bool typed = false;  // characters typed one after another, which may join it
  };
  enum class Last { kOther, kKilled, kYanked };  // what the previous change was

  // Every change of the text goes through here and is kept for undo, as a step of its
  // own: `count` characters at `at` become `text`.
  void replace(std::size_t at, std::size_t count, std::u32string_view text);
  // Removes [from, to) into the kill ring; `backward` says the text stood before what a run
  // of kills has gathered.
  void kill(std::size_t from, std::size_t to, bool backward);
  void changeCase(char32_t (*first)(char32_t), char32_t (*rest)(char32_t));
  std::size_t wordStartBefore(std::size_t position) const;
  std::size_t wordEndAfter(std::size_t position) const;
  void dropOldSteps();

  std::u32string text_;
  std::size_t cursor_ = 0;
  std::size_t bytes_ = 0;
  Last last_ = Last::kOther;
  std::deque<std::u32string> kills_;  // the newest first
  std::size_t yank_from_ = 0;         // the previous yank's place in text_ ...
  std::size_t yank_size_ = 0;         // ... and its length
  std::size_t yanked_kill_ = 0;       // its entry in kills_, which the next yank takes
  std::deque<Step> steps_;
  std::size_t kept_ = 0;  // characters held in steps_
};

}  // namespace cli::lineedit
