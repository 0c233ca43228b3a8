#include "internal/lineedit/typed_line.h"

#include <algorithm>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

constexpr std::size_t kKillRing = 10;         // readline's
constexpr std::size_t kTypedStep = 20;        // readline's: characters in one typed step
constexpr std::size_t kUndoBudget = 1 << 20;  // characters kept for undo, in all

using Bounds = std::vector<std::size_t>;

// Walks clusters from `position` (back when `back`) while `test` holds for each cluster's
// first character; returns where it stopped. Looks at the clusters it passes, and no
// further.
template <typename Test>
std::size_t walk(std::u32string_view text, std::size_t position, bool back, Test test) {
  if (back) {
    while (position > 0) {
      const std::size_t start = unicode::ClusterStart(text, position);
      if (!test(text[start])) break;
      position = start;
    }
  } else {
    while (position < text.size() && test(text[position])) {
      position = unicode::ClusterEnd(text, position);
    }
  }
  return position;
}

bool word(char32_t c) { return unicode::IsWordCharacter(c); }
bool notWord(char32_t c) { return !unicode::IsWordCharacter(c); }
bool blank(char32_t c) { return unicode::IsBlank(c); }
bool notBlank(char32_t c) { return !unicode::IsBlank(c); }

}  // namespace

void TypedLine::Reset(std::u32string_view text, std::size_t cursor) {
  text_ = text;
  bytes_ = unicode::Utf8Size(text_);
  const Bounds bounds = unicode::ClusterBounds(text_);
  const auto after = std::upper_bound(bounds.begin(), bounds.end(), cursor);
  cursor_ = *(after - 1);  // the bound at or before `cursor`
  steps_.clear();
  kept_ = 0;
  last_ = Last::kOther;
}

void TypedLine::Type(std::u32string_view text) {
  if (text.empty()) return;
  Change* run = !steps_.empty() && steps_.back().typed ? &steps_.back().changes.back() : nullptr;
  if (text.size() == 1 && run != nullptr && run->at + run->inserted.size() == cursor_ &&
      run->inserted.size() < kTypedStep) {
    text_.insert(cursor_, text);
    bytes_ += unicode::Utf8Size(text);
    run->inserted += text;
    kept_ += text.size();
  } else {
    replace(cursor_, 0, text);
    steps_.back().typed = true;
  }
  cursor_ += text.size();
  last_ = Last::kOther;
}

void TypedLine::Insert(std::u32string_view text) {
  if (!text.empty()) replace(cursor_, 0, text);
  cursor_ += text.size();
  last_ = Last::kOther;
}

void TypedLine::DeleteBack() {
  const std::size_t start = cursor_;
  Left();
  if (cursor_ < start) replace(cursor_, start - cursor_, {});
}

void TypedLine::DeleteForward() {
  if (cursor_ < text_.size()) replace(cursor_, unicode::ClusterEnd(text_, cursor_) - cursor_, {});
  last_ = Last::kOther;
}

void TypedLine::Left() {
  if (cursor_ > 0) cursor_ = unicode::ClusterStart(text_, cursor_);
  last_ = Last::kOther;
}

void TypedLine::Right() {
  if (cursor_ < text_.size()) cursor_ = unicode::ClusterEnd(text_, cursor_);
  last_ = Last::kOther;
}

void TypedLine::Home() {
  cursor_ = 0;
  last_ = Last::kOther;
}

void TypedLine::End() {
  cursor_ = text_.size();
  last_ = Last::kOther;
}

void TypedLine::WordLeft() {
  cursor_ = wordStartBefore(cursor_);
  last_ = Last::kOther;
}

void TypedLine::WordRight() {
  cursor_ = wordEndAfter(cursor_);
  last_ = Last::kOther;
}

void TypedLine::KillWordBack() { kill(wordStartBefore(cursor_), cursor_, true); }

void TypedLine::KillToBlankBack() {
  const std::size_t start = walk(text_, walk(text_, cursor_, true, blank), true, notBlank);
  kill(start, cursor_, true);
}

void TypedLine::KillWordForward() { kill(cursor_, wordEndAfter(cursor_), false); }

void TypedLine::KillToStart() { kill(0, cursor_, true); }

void TypedLine::KillToEnd() { kill(cursor_, text_.size(), false); }

bool TypedLine::Yank() {
  if (kills_.empty()) return false;
  return YankText(kills_[yanked_kill_], false);  // where Alt-Y left the ring, as readline
}

bool TypedLine::YankPop() {
  if (last_ != Last::kYanked || kills_.empty()) return false;
  yanked_kill_ = (yanked_kill_ + 1) % kills_.size();
  return YankText(kills_[yanked_kill_], true);
}

bool TypedLine::YankText(std::u32string_view text, bool replace_previous) {
  if (replace_previous && last_ != Last::kYanked) return false;
  const std::size_t at = replace_previous ? yank_from_ : cursor_;
  replace(at, replace_previous ? yank_size_ : 0, text);
  yank_from_ = at;
  yank_size_ = text.size();
  cursor_ = at + text.size();
  last_ = Last::kYanked;
  return true;
}

bool TypedLine::Unyank() {
  if (last_ != Last::kYanked) return false;
  replace(yank_from_, yank_size_, {});
  cursor_ = yank_from_;
  last_ = Last::kOther;
  return true;
}

bool TypedLine::TransposeCharacters() {
  last_ = Last::kOther;
  if (cursor_ == 0) return false;
  // At the end: the two clusters before the cursor; else the one before it and the next.
  const bool at_end = cursor_ == text_.size();
  const std::size_t second = at_end ? unicode::ClusterStart(text_, cursor_) : cursor_;
  if (second == 0) return false;
  const std::size_t first = unicode::ClusterStart(text_, second);
  const std::size_t end = at_end ? cursor_ : unicode::ClusterEnd(text_, cursor_);
  const std::u32string swapped =
      text_.substr(second, end - second) + text_.substr(first, second - first);
  replace(first, end - first, swapped);
  cursor_ = end;
  return true;
}

bool TypedLine::TransposeWords() {
  // readline's way: the word at or after the cursor, and the one before it.
  const std::size_t second_end = wordEndAfter(cursor_);
  const std::size_t second_start = wordStartBefore(second_end);
  const std::size_t first_start = wordStartBefore(second_start);
  const std::size_t first_end = wordEndAfter(first_start);
  last_ = Last::kOther;
  if (first_start == second_start || second_start < first_end) return false;
  const std::u32string swapped = text_.substr(second_start, second_end - second_start) +
                                 text_.substr(first_end, second_start - first_end) +
                                 text_.substr(first_start, first_end - first_start);
  replace(first_start, second_end - first_start, swapped);
  cursor_ = second_end;
  return true;
}

void TypedLine::UpcaseWord() { changeCase(unicode::ToUpper, unicode::ToUpper); }
void TypedLine::DowncaseWord() { changeCase(unicode::ToLower, unicode::ToLower); }
void TypedLine::CapitalizeWord() { changeCase(unicode::ToTitle, unicode::ToLower); }

void TypedLine::changeCase(char32_t (*first)(char32_t), char32_t (*rest)(char32_t)) {
  const std::size_t end = wordEndAfter(cursor_);
  std::u32string changed = text_.substr(cursor_, end - cursor_);
  const Bounds bounds = unicode::ClusterBounds(changed);
  bool in_word = false;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const bool is_word = word(changed[bounds[i]]);
    for (std::size_t at = bounds[i]; at < bounds[i + 1] && is_word; ++at) {
      changed[at] = in_word ? rest(changed[at]) : first(changed[at]);
    }
    in_word = is_word;
  }
  if (changed != std::u32string_view(text_).substr(cursor_, end - cursor_)) {
    replace(cursor_, end - cursor_, changed);
  }
  cursor_ = end;
  last_ = Last::kOther;
}

bool TypedLine::Undo() {
  last_ = Last::kOther;
  if (steps_.empty()) return false;
  Step step = std::move(steps_.back());
  steps_.pop_back();
  for (auto change = step.changes.rbegin(); change != step.changes.rend(); ++change) {
    text_.replace(change->at, change->inserted.size(), change->removed);
    bytes_ = bytes_ + unicode::Utf8Size(change->removed) - unicode::Utf8Size(change->inserted);
    kept_ -= change->removed.size() + change->inserted.size();
    cursor_ = change->at + change->removed.size();
  }
  return true;
}

void TypedLine::RevertAll() {
  while (Undo()) {
  }
}

void TypedLine::replace(std::size_t at, std::size_t count, std::u32string_view text) {
  Change change{at, text_.substr(at, count), std::u32string(text)};
  bytes_ = bytes_ + unicode::Utf8Size(text) - unicode::Utf8Size(change.removed);
  text_.replace(at, count, text);
  kept_ += change.removed.size() + change.inserted.size();
  steps_.push_back({.changes = {std::move(change)}});
  dropOldSteps();
}

void TypedLine::kill(std::size_t from, std::size_t to, bool backward) {
  if (from == to) {  // kills nothing, yet a kill after it still gathers with the one before
    last_ = Last::kKilled;
    return;
  }
  const std::u32string removed = text_.substr(from, to - from);
  if (last_ != Last::kKilled || kills_.empty()) {
    kills_.push_front({});
    if (kills_.size() > kKillRing) kills_.pop_back();
  }
  kills_.front() = backward ? removed + kills_.front() : kills_.front() + removed;
  yanked_kill_ = 0;
  replace(from, to - from, {});
  cursor_ = from;
  last_ = Last::kKilled;
}

std::size_t TypedLine::wordStartBefore(std::size_t position) const {
  return walk(text_, walk(text_, position, true, notWord), true, word);
}

std::size_t TypedLine::wordEndAfter(std::size_t position) const {
  return walk(text_, walk(text_, position, false, notWord), false, word);
}

void TypedLine::dropOldSteps() {
  while (kept_ > kUndoBudget && steps_.size() > 1) {
    for (const Change& change : steps_.front().changes) {
      kept_ -= change.removed.size() + change.inserted.size();
    }
    steps_.pop_front();
  }
}

}  // namespace cli::lineedit
