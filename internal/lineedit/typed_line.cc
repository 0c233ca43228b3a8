/*
 * Edits one line held as char32_t code points, with a cursor, a mark, a kill ring and an undo
 * history. Positions are code point indexes into text_, and plain cursor moves go by whole
 * clusters. Edits pass through replace, which records what went and what came so that Undo can
 * reverse it; Type may instead lengthen the last recorded change. bytes_ and kept_ are running
 * totals that must follow each change of text. last_ tells a call whether a kill or a yank came
 * just before it, so a method that edits or moves the cursor has to set it.
 */
#include "internal/lineedit/typed_line.h"

#include <algorithm>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

constexpr std::size_t kKillRing = 10;         // readline's
constexpr std::size_t kTypedStep = 20;        // readline's: characters in one typed step
constexpr std::size_t kUndoBudget = 1 << 20;  // characters kept for undo, in all

bool word(char32_t c) { return unicode::IsWordCharacter(c); }
bool notWord(char32_t c) { return !unicode::IsWordCharacter(c); }
bool blank(char32_t c) { return unicode::IsBlank(c); }
bool notBlank(char32_t c) { return !unicode::IsBlank(c); }

// `step` applied to `at` up to `count` times, stopping where it goes no further.
template <typename Step>
std::size_t repeat(std::size_t at, std::size_t count, Step step) {
  // Stopping at the first step that doesn't move keeps a huge count cheap: at the end of the line
  // the loop leaves after one try.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t next = step(at);
    if (next == at) break;
    at = next;
  }
  return at;
}

}  // namespace

void TypedLine::Reset(std::u32string_view text, std::size_t cursor) {
  text_ = text;
  bytes_ = unicode::Utf8Size(text_);
  // Zeroed first because MoveTo skips its search when the target equals cursor_. A cursor left
  // from the old text could match by chance and stay inside a cluster of the new one. The kill
  // ring is kept, so text killed on one line can be yanked on the next.
  cursor_ = 0;
  MoveTo(cursor);
  mark_ = 0;
  steps_.clear();
  kept_ = 0;
  group_begun_ = false;
  last_ = Last::kOther;
}

std::size_t TypedLine::Next(std::size_t at) const {
  return at < text_.size() ? unicode::ClusterEnd(text_, at) : text_.size();
}

std::size_t TypedLine::Previous(std::size_t at) const {
  return at > 0 ? unicode::ClusterStart(text_, at) : 0;
}

// Skips what isn't a word, then the word itself: in "ab, cd" position 2 leads to 6. With no word
// ahead it comes to the end of the text.
std::size_t TypedLine::WordEndAfter(std::size_t at) const {
  return unicode::Walk(text_, unicode::Walk(text_, at, false, notWord), false, word);
}

std::size_t TypedLine::WordStartBefore(std::size_t at) const {
  return unicode::Walk(text_, unicode::Walk(text_, at, true, notWord), true, word);
}

std::size_t TypedLine::NonBlankStartBefore(std::size_t at) const {
  return unicode::Walk(text_, unicode::Walk(text_, at, true, blank), true, notBlank);
}

void TypedLine::Type(std::u32string_view text) {
  if (text.empty()) return;
  // The change this text might extend. Its recorded offsets still fit the text, since a later edit
  // would have added a newer change and Undo takes the newest away first.
  Change* run = !steps_.empty() && (steps_.back().typed || (grouping_ && group_begun_))
                    ? &steps_.back().changes.back()
                    : nullptr;
  // Joins only where the cursor stands right at the end of the run. Outside a group a run takes 20
  // characters and the 21st starts a new step; within a group there is no such limit, but a change
  // that also removed text is not extended.
  const bool joins = run != nullptr && run->at + run->inserted.size() == cursor_ &&
                     (grouping_ ? run->removed.empty() : run->inserted.size() < kTypedStep);
  if (text.size() == 1 && joins) {
    text_.insert(cursor_, text);
    bytes_ += unicode::Utf8Size(text);
    run->inserted += text;
    kept_ += text.size();
  } else {
    replace(cursor_, 0, text);
    // back() exists here even after replace has dropped old steps, because dropOldSteps leaves the
    // newest one.
    steps_.back().typed = !grouping_;
  }
  cursor_ += text.size();
  last_ = Last::kOther;
}

void TypedLine::Insert(std::u32string_view text) {
  if (!text.empty()) replace(cursor_, 0, text);
  cursor_ += text.size();
  last_ = Last::kOther;
}

void TypedLine::Replace(std::size_t from, std::size_t to, std::u32string_view text) {
  if (from != to || !text.empty()) replace(from, to - from, text);
  cursor_ = from + text.size();
  last_ = Last::kOther;
}

void TypedLine::DeleteBack() {
  const std::size_t start = cursor_;
  Left();
  // At the start of the line Left moves nothing, and no empty step is recorded.
  if (cursor_ < start) replace(cursor_, start - cursor_, {});
}

void TypedLine::DeleteForward() {
  if (cursor_ < text_.size()) replace(cursor_, Next(cursor_) - cursor_, {});
  last_ = Last::kOther;
}

void TypedLine::MoveTo(std::size_t at) {
  at = std::min(at, text_.size());
  if (at != cursor_) {
    const std::vector<std::size_t> bounds = unicode::ClusterBounds(text_);
    // Goes back to the cluster boundary at or before the target: with bounds 0, 1, 3, position 2
    // becomes 1. Stepping back from upper_bound relies on the first bound being 0.
    cursor_ = *(std::upper_bound(bounds.begin(), bounds.end(), at) - 1);  // at or before
  }
  last_ = Last::kOther;
}

void TypedLine::Left(std::size_t count) {
  cursor_ = repeat(cursor_, count, [this](std::size_t at) { return Previous(at); });
  last_ = Last::kOther;
}

void TypedLine::Right(std::size_t count) {
  cursor_ = repeat(cursor_, count, [this](std::size_t at) { return Next(at); });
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

void TypedLine::WordLeft(std::size_t count) {
  cursor_ = repeat(cursor_, count, [this](std::size_t at) { return WordStartBefore(at); });
  last_ = Last::kOther;
}

void TypedLine::WordRight(std::size_t count) {
  cursor_ = repeat(cursor_, count, [this](std::size_t at) { return WordEndAfter(at); });
  last_ = Last::kOther;
}

void TypedLine::Kill(std::size_t from, std::size_t to, bool backward, bool gather) {
  if (from != to) {
    // Must come before replace, which removes the text this view points into, and before last_ is
    // set below, as toRing reads it to decide whether to gather.
    toRing(std::u32string_view(text_).substr(from, to - from), backward, gather);
    replace(from, to - from, {});
  }
  // A kill of nothing still leaves a kill after it to gather with the one before.
  cursor_ = from;
  mark_ = from;
  last_ = Last::kKilled;
}

void TypedLine::Copy(std::size_t from, std::size_t to) {
  // Gets a ring entry of its own, and the kOther below keeps a following kill from gathering onto
  // it.
  toRing(std::u32string_view(text_).substr(from, to - from), false, false);
  last_ = Last::kOther;
}

void TypedLine::KillWordBack(std::size_t count) {
  // Backward kills are put in front of what they gather with: killing two words back from the end
  // of "one two" takes "two", then "one ", and the ring holds "one two".
  Kill(repeat(cursor_, count, [this](std::size_t at) { return WordStartBefore(at); }), cursor_,
       true);
}

void TypedLine::KillToBlankBack(std::size_t count) {
  Kill(repeat(cursor_, count, [this](std::size_t at) { return NonBlankStartBefore(at); }), cursor_,
       true);
}

void TypedLine::KillWordForward(std::size_t count) {
  Kill(cursor_, repeat(cursor_, count, [this](std::size_t at) { return WordEndAfter(at); }), false);
}

void TypedLine::KillToStart() { Kill(0, cursor_, true); }

void TypedLine::KillToEnd() { Kill(cursor_, text_.size(), false); }

std::u32string_view TypedLine::Killed() const {
  // yanked_kill_ stays in range because toRing, the one place the ring changes size, sets it to 0.
  return kills_.empty() ? std::u32string_view() : std::u32string_view(kills_[yanked_kill_]);
}

bool TypedLine::Yank() {
  if (kills_.empty()) return false;
  return YankText(kills_[yanked_kill_], false);  // where Alt-Y left the ring, as readline
}

bool TypedLine::YankPop() {
  if (last_ != Last::kYanked || kills_.empty()) return false;
  // Goes to the next older kill, and from the oldest round to the newest.
  yanked_kill_ = (yanked_kill_ + 1) % kills_.size();
  return YankText(kills_[yanked_kill_], true);
}

bool TypedLine::YankText(std::u32string_view text, bool replace_previous) {
  // yank_from_ and yank_size_ describe the text only while the yank is the latest action; after
  // another edit they could cover unrelated characters.
  if (replace_previous && last_ != Last::kYanked) return false;
  const std::size_t at = replace_previous ? yank_from_ : cursor_;
  replace(at, replace_previous ? yank_size_ : 0, text);
  yank_from_ = at;
  yank_size_ = text.size();
  cursor_ = at + text.size();
  mark_ = at;
  last_ = Last::kYanked;
  return true;
}

bool TypedLine::Unyank() {
  if (last_ != Last::kYanked) return false;
  // Recorded as an edit of its own, so an Undo after it brings the yanked text back.
  replace(yank_from_, yank_size_, {});
  cursor_ = yank_from_;
  last_ = Last::kOther;
  return true;
}

bool TypedLine::TransposeCharacters(int count) {
  last_ = Last::kOther;
  std::size_t at = cursor_;
  // In "abc" with the cursor at 3, at becomes 2, "b" is dragged over "c", and the line reads "acb"
  // with the cursor still at 3.
  if (at == text_.size()) {  // at the end: the two clusters before the cursor
    at = Previous(at);
    count = 1;
  }
  if (at == 0 || count == 0) return false;
  const std::size_t from = Previous(at);
  const std::u32string dragged = text_.substr(from, at - from);
  // Drags the cluster before the cursor forward over count clusters: "abcd" with the cursor at 1
  // and a count of 2 becomes "bcad", cursor at 3.
  if (count > 0) {
    const std::size_t to =
        repeat(at, static_cast<std::size_t>(count), [this](std::size_t p) { return Next(p); });
    replace(from, to - from, text_.substr(at, to - at) + dragged);
    cursor_ = to;
  } else {
    // A negative count drags the same cluster back: "abcd" with the cursor at 3 and -1 becomes
    // "acbd", cursor at 2. Widening to long before negating lets the lowest int through where long
    // is the wider type.
    const std::size_t to = repeat(from, static_cast<std::size_t>(-static_cast<long>(count)),
                                  [this](std::size_t p) { return Previous(p); });
    replace(to, at - to, dragged + text_.substr(to, from - to));
    cursor_ = to + dragged.size();
  }
  return true;
}

bool TypedLine::TransposeWords(std::size_t count) {
  // readline's way: the word at or after the cursor and the `count` words before it.
  const std::size_t second_end =
      repeat(cursor_, count, [this](std::size_t at) { return WordEndAfter(at); });
  const std::size_t second_start = WordStartBefore(second_end);
  const std::size_t first_start =
      repeat(second_start, count, [this](std::size_t at) { return WordStartBefore(at); });
  const std::size_t first_end = WordEndAfter(first_start);
  last_ = Last::kOther;
  // Refuses when there are not two separate words. In " one" the search back from 1 finds no word
  // and stops at 0, so first_end is 4, past second_start, and the ranges would overlap.
  if (first_start == second_start || second_start < first_end) return false;
  const std::u32string swapped = text_.substr(second_start, second_end - second_start) +
                                 text_.substr(first_end, second_start - first_end) +
                                 text_.substr(first_start, first_end - first_start);
  replace(first_start, second_end - first_start, swapped);
  // The swapped text is as long as what it replaces, so second_end still marks its end.
  cursor_ = second_end;
  return true;
}

void TypedLine::UpcaseWord(int count) { changeCase(count, unicode::ToUpper, unicode::ToUpper); }
void TypedLine::DowncaseWord(int count) { changeCase(count, unicode::ToLower, unicode::ToLower); }
void TypedLine::CapitalizeWord(int count) { changeCase(count, unicode::ToTitle, unicode::ToLower); }

// Applies first to the opening cluster of each word and rest to the others. The range starts or
// ends at the cursor, even in mid-word: capitalizing from position 2 of "hello" gives "heLlo".
// Each code point maps to exactly one, so the length and end stay valid.
void TypedLine::changeCase(int count, char32_t (*first)(char32_t), char32_t (*rest)(char32_t)) {
  last_ = Last::kOther;
  const bool back = count < 0;
  const std::size_t words = static_cast<std::size_t>(back ? -static_cast<long>(count) : count);
  const std::size_t start =
      back ? repeat(cursor_, words, [this](std::size_t at) { return WordStartBefore(at); })
           : cursor_;
  const std::size_t end =
      back ? cursor_ : repeat(cursor_, words, [this](std::size_t at) { return WordEndAfter(at); });
  std::u32string changed = text_.substr(start, end - start);
  const std::vector<std::size_t> bounds = unicode::ClusterBounds(changed);
  bool in_word = false;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    // A cluster's first code point decides for the whole of it, so a combining mark doesn't break
    // a word in two.
    const bool is_word = word(changed[bounds[i]]);
    for (std::size_t at = bounds[i]; at < bounds[i + 1] && is_word; ++at) {
      changed[at] = in_word ? rest(changed[at]) : first(changed[at]);
    }
    in_word = is_word;
  }
  const std::size_t cursor = cursor_;
  // Text already in the wanted case adds no undo step.
  if (changed != std::u32string_view(text_).substr(start, end - start)) {
    replace(start, end - start, changed);
  }
  cursor_ = back ? cursor : end;
}

// Edits don't adjust mark_, so it may lie past the end or inside a cluster; it is clamped and
// moved back to a boundary each time it is read.
std::size_t TypedLine::mark() const {
  const std::size_t at = std::min(mark_, text_.size());
  const std::vector<std::size_t> bounds = unicode::ClusterBounds(text_);
  return *(std::upper_bound(bounds.begin(), bounds.end(), at) - 1);
}

void TypedLine::SetMark(std::size_t at) { mark_ = at; }

void TypedLine::ExchangePointAndMark() {
  // Read before mark_ is overwritten with the cursor.
  const std::size_t mark = this->mark();
  mark_ = cursor_;
  cursor_ = mark;
  last_ = Last::kOther;
}

bool TypedLine::Undo() {
  last_ = Last::kOther;
  // The next change in an open group then starts a new step instead of joining the older one now
  // at the back.
  group_begun_ = false;
  if (steps_.empty()) return false;
  Step step = std::move(steps_.back());
  steps_.pop_back();
  // Newest first, since each offset was taken in the text as the earlier changes had left it. The
  // cursor ends after the text restored last: undoing "cat" to "dog" at 4 leaves it at 7.
  for (auto change = step.changes.rbegin(); change != step.changes.rend(); ++change) {
    text_.replace(change->at, change->inserted.size(), change->removed);
    bytes_ = bytes_ + unicode::Utf8Size(change->removed) - unicode::Utf8Size(change->inserted);
    kept_ -= change->removed.size() + change->inserted.size();
    cursor_ = change->at + change->removed.size();
  }
  return true;
}

// Reaches back no further than the oldest step still kept.
bool TypedLine::RevertAll() {
  bool undone = false;
  while (Undo()) undone = true;
  return undone;
}

// Until EndGroup, changes made through replace gather in one step, which a single Undo takes back.
void TypedLine::BeginGroup() {
  grouping_ = true;
  group_begun_ = false;
}

void TypedLine::EndGroup() {
  grouping_ = false;
  group_begun_ = false;
}

void TypedLine::ForgetUndo() {
  steps_.clear();
  kept_ = 0;
  group_begun_ = false;
}

// Leaves cursor_, mark_ and last_ to the caller. The removed text is copied before text_ changes,
// and both sides count toward the budget: 3 characters replaced by 5 add 8 to kept_.
void TypedLine::replace(std::size_t at, std::size_t count, std::u32string_view text) {
  Change change{at, text_.substr(at, count), std::u32string(text)};
  bytes_ = bytes_ + unicode::Utf8Size(text) - unicode::Utf8Size(change.removed);
  text_.replace(at, count, text);
  kept_ += change.removed.size() + change.inserted.size();
  if (grouping_ && group_begun_ && !steps_.empty()) {
    steps_.back().changes.push_back(std::move(change));
  } else {
    steps_.push_back({.changes = {std::move(change)}});
    group_begun_ = grouping_;
  }
  dropOldSteps();
}

// The newest kill is at the front. When gathering, the new text goes before or after it by
// direction, so the entry reads in line order.
void TypedLine::toRing(std::u32string_view text, bool backward, bool gather) {
  if (!gather || last_ != Last::kKilled || kills_.empty()) {
    kills_.push_front({});
    if (kills_.size() > kKillRing) kills_.pop_back();
  }
  kills_.front() =
      backward ? std::u32string(text) + kills_.front() : kills_.front() + std::u32string(text);
  yanked_kill_ = 0;
}

void TypedLine::dropOldSteps() {
  // Drops the oldest steps first but spares the newest even if it alone exceeds the budget, so the
  // latest edit can be undone.
  while (kept_ > kUndoBudget && steps_.size() > 1) {
    for (const Change& change : steps_.front().changes) {
      kept_ -= change.removed.size() + change.inserted.size();
    }
    steps_.pop_front();
  }
}

}  // namespace cli::lineedit
