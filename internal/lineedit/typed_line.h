// The line being typed and what editing does to it, apart from any terminal: the text and
// its cursor, which always stands between two grapheme clusters; readline's kill ring
// (kills one after another gather into one entry; Ctrl-Y yanks it, Alt-Y the ones before,
// and the next Ctrl-Y yanks the one Alt-Y came to, until the next kill); the mark; and
// undo in readline's steps: a run of up to 20 characters typed one after another is one
// step, as is every other change, and the changes made while a group is open (vi's
// insertions) are one step together. Words are runs of letters and digits.
//
// Counts repeat a command, and a command that can go no further stops: the work a count
// costs is bounded by the line's length, however large the count. Pure; one thread.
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

  // A new line (from history, or a search's match) with nothing to undo and the mark at
  // its start; the cursor at `cursor`, or at the end.
  void Reset(std::u32string_view text, std::size_t cursor = std::u32string::npos);

  // The bound of the cluster after, or before, `at` (the line's end, or start, stays).
  std::size_t Next(std::size_t at) const;
  std::size_t Previous(std::size_t at) const;
  // The end of the word at or after `at`; the start of the word before it; the start of the
  // run of non-blanks before it (after the blanks just before it).
  std::size_t WordEndAfter(std::size_t at) const;
  std::size_t WordStartBefore(std::size_t at) const;
  std::size_t NonBlankStartBefore(std::size_t at) const;

  // Typed text: a character typed right after the typed text before it joins its step.
  void Type(std::u32string_view text);
  // Text that comes whole (a completion, a quoted key): a step of its own.
  void Insert(std::u32string_view text);
  // [from, to) becomes `text`, the cursor at the end of it.
  void Replace(std::size_t from, std::size_t to, std::u32string_view text);
  void DeleteBack();
  void DeleteForward();

  // To the cluster bound at or before `at`.
  void MoveTo(std::size_t at);
  void Left(std::size_t count = 1);
  void Right(std::size_t count = 1);
  void Home();
  void End();
  void WordLeft(std::size_t count = 1);
  void WordRight(std::size_t count = 1);

  // Removes [from, to) into the kill ring, the cursor at `from`; `backward`: the text stood
  // before what a run of kills has gathered. With `gather` false, it is a kill of its own.
  void Kill(std::size_t from, std::size_t to, bool backward, bool gather = true);
  // Puts [from, to) into the kill ring as a kill of its own, the text as it is.
  void Copy(std::size_t from, std::size_t to);
  void KillWordBack(std::size_t count = 1);     // Alt-Backspace: back over non-word, then a word
  void KillToBlankBack(std::size_t count = 1);  // Ctrl-W: back over blanks, then non-blanks
  void KillWordForward(std::size_t count = 1);
  void KillToStart();
  void KillToEnd();
  // The kill that Ctrl-Y would yank; empty when nothing was killed yet.
  std::u32string_view Killed() const;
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

  // Drags the character before the cursor `count` characters on (back, when negative); at
  // the end of the line, exchanges the two before it. False, with nothing done, when there
  // is nothing to exchange.
  bool TransposeCharacters(int count = 1);
  // Drags the word before the cursor past the `count` words after it.
  bool TransposeWords(std::size_t count = 1);
  // From the cursor to the end of the `count`th word on; when negative, the words before
  // the cursor, which stays.
  void UpcaseWord(int count = 1);
  void DowncaseWord(int count = 1);
  void CapitalizeWord(int count = 1);

  // The mark: where set, or at the start of the last kill or yank; kept within the line.
  std::size_t mark() const;
  void SetMark(std::size_t at);
  void ExchangePointAndMark();

  // False when there is nothing left to undo.
  bool Undo();
  // False when there was nothing to undo.
  bool RevertAll();
  // Until EndGroup, every change joins one step.
  void BeginGroup();
  void EndGroup();
  // What was done so far can no longer be undone (vi takes the line as it is on its first
  // command as the line to go back to).
  void ForgetUndo();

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
  // own or in the open group: `count` characters at `at` become `text`.
  void replace(std::size_t at, std::size_t count, std::u32string_view text);
  void toRing(std::u32string_view text, bool backward, bool gather);
  void changeCase(int count, char32_t (*first)(char32_t), char32_t (*rest)(char32_t));
  void dropOldSteps();

  std::u32string text_;
  std::size_t cursor_ = 0;
  std::size_t bytes_ = 0;
  std::size_t mark_ = 0;
  Last last_ = Last::kOther;
  std::deque<std::u32string> kills_;  // the newest first
  std::size_t yank_from_ = 0;         // the previous yank's place in text_ ...
  std::size_t yank_size_ = 0;         // ... and its length
  std::size_t yanked_kill_ = 0;       // its entry in kills_, which the next yank takes
  std::deque<Step> steps_;
  std::size_t kept_ = 0;  // characters held in steps_
  bool grouping_ = false;
  bool group_begun_ = false;  // the open group has a step in steps_
};

}  // namespace cli::lineedit
