// The line being typed at a terminal and what the editing keys do to it, apart from any
// terminal: the text and its cursor, a kill ring of one entry that consecutive kills add
// to (as in readline), and undo.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class TypedLine {
 public:
  const std::wstring& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }

  // Replaces the whole line (a line from history), the cursor at its end.
  void Set(std::wstring_view text);
  // Puts the cursor at `position` (at most the end).
  void MoveTo(std::size_t position);

  void Insert(std::wstring_view text);
  void DeleteBack();
  void DeleteForward();

  void Left();
  void Right();
  void Home() { MoveTo(0); }
  void End() { MoveTo(text_.size()); }
  void WordLeft();
  void WordRight();

  // Kills put the text they remove into the kill ring; kills made one after another
  // gather there, in the order the text stood.
  void KillWordBack();
  void KillWordForward();
  void KillToStart();
  void KillToEnd();
  // Any key that is not a kill ends a run of kills.
  void EndKills() { killing_ = false; }
  void Yank();

  // Takes the line back to before the latest change still on record.
  void Undo();

 private:
  std::size_t wordStartBefore(std::size_t position) const;
  std::size_t wordEndAfter(std::size_t position) const;
  // Removes [from, to) into the kill ring; `before` says the text stood before what the
  // ring holds (a backward kill).
  void kill(std::size_t from, std::size_t to, bool before);
  void remember();

  struct State {
    std::wstring text;
    std::size_t cursor;
  };

  std::wstring text_;
  std::size_t cursor_ = 0;
  std::wstring killed_;
  bool killing_ = false;
  std::vector<State> undo_;
};

}  // namespace cli
