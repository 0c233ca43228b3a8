/*
 * Edits a line of wide characters around a cursor kept between 0 and the text's length. Each
 * change first passes through remember(), which saves the text and cursor for Undo; plain cursor
 * moves save nothing. The kill keys only choose a range and share kill(), which gathers text until
 * the caller reports another key with EndKills.
 */
#include "cmd/cli/typed_line.h"

#include <algorithm>
#include <cwctype>

namespace cli {
namespace {

constexpr std::size_t kUndoDepth = 1000;

bool inWord(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) != 0; }

}  // namespace

void TypedLine::Set(std::wstring_view text) {
  remember();
  text_ = text;
  cursor_ = text_.size();
}

void TypedLine::MoveTo(std::size_t position) { cursor_ = std::min(position, text_.size()); }

void TypedLine::Insert(std::wstring_view text) {
  // A yank from an empty ring ends here too and leaves no undo entry.
  if (text.empty()) return;
  remember();
  text_.insert(cursor_, text);
  cursor_ += text.size();
}

void TypedLine::DeleteBack() {
  if (cursor_ == 0) return;
  remember();
  text_.erase(--cursor_, 1);
}

void TypedLine::DeleteForward() {
  if (cursor_ == text_.size()) return;
  remember();
  text_.erase(cursor_, 1);
}

void TypedLine::Left() {
  if (cursor_ > 0) --cursor_;
}

void TypedLine::Right() {
  if (cursor_ < text_.size()) ++cursor_;
}

void TypedLine::WordLeft() { cursor_ = wordStartBefore(cursor_); }

void TypedLine::WordRight() { cursor_ = wordEndAfter(cursor_); }

void TypedLine::KillWordBack() { kill(wordStartBefore(cursor_), cursor_, true); }

void TypedLine::KillWordForward() { kill(cursor_, wordEndAfter(cursor_), false); }

void TypedLine::KillToStart() { kill(0, cursor_, true); }

void TypedLine::KillToEnd() { kill(cursor_, text_.size(), false); }

void TypedLine::Yank() { Insert(killed_); }

void TypedLine::Undo() {
  while (!undo_.empty()) {
    State state = std::move(undo_.back());
    undo_.pop_back();
    // An entry equal to the present text, as Set leaves when given the same line again, would make
    // an undo with no visible effect, so it is dropped and the next one tried.
    if (state.text != text_) {
      text_ = std::move(state.text);
      cursor_ = std::min(state.cursor, text_.size());
      return;
    }
  }
}

// In "af 1880" from position 3, the first loop crosses the space to 2 and the second crosses the
// word to 0.
std::size_t TypedLine::wordStartBefore(std::size_t position) const {
  while (position > 0 && !inWord(text_[position - 1])) --position;
  while (position > 0 && inWord(text_[position - 1])) --position;
  return position;
}

std::size_t TypedLine::wordEndAfter(std::size_t position) const {
  while (position < text_.size() && !inWord(text_[position])) ++position;
  while (position < text_.size() && inWord(text_[position])) ++position;
  return position;
}

void TypedLine::kill(std::size_t from, std::size_t to, bool before) {
  // With nothing to remove, the ring and the undo record stay as they are, but the key still
  // counts as a kill: the next one adds to the ring instead of clearing it.
  if (from >= to) {
    killing_ = true;
    return;
  }
  remember();
  const std::wstring removed = text_.substr(from, to - from);
  if (!killing_) killed_.clear();
  // Two backward word kills at the end of "one two three" remove "three", then "two "; putting the
  // later text in front gives "two three".
  killed_ = before ? removed + killed_ : killed_ + removed;
  killing_ = true;
  text_.erase(from, to - from);
  cursor_ = from;
}

void TypedLine::remember() {
  if (!undo_.empty() && undo_.back().text == text_) return;
  // At 1000 entries the oldest is given up, so Undo may stop short of the first text.
  if (undo_.size() == kUndoDepth) undo_.erase(undo_.begin());
  undo_.push_back({text_, cursor_});
}

}  // namespace cli
