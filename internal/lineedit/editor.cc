#include "internal/lineedit/editor.h"

#include <algorithm>
#include <utility>

#include "internal/common/trim.h"
#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

constexpr std::size_t kHistoryEntries = 1000;

// A key that types its character.
bool text(const Key& key) {
  return key.kind == Key::Kind::kCharacter && !key.meta && !key.pasted &&
         !unicode::IsControl(key.character);
}

bool pastedLineEnd(const Key& key) {
  return key.pasted && (key.character == U'\r' || key.character == U'\n');
}

// The last word of `line`, words being parted by blanks.
std::u32string lastWord(std::u32string_view line) {
  std::size_t end = line.size();
  while (end > 0 && unicode::IsBlank(line[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !unicode::IsBlank(line[start - 1])) --start;
  return std::u32string(line.substr(start, end - start));
}

std::u32string searchPrompt(bool forward, bool failed, std::u32string_view query) {
  std::u32string prompt = failed ? U"(failed " : U"(";
  prompt += forward ? U"i-search)`" : U"reverse-i-search)`";
  prompt += query;
  prompt += U"': ";
  return prompt;
}

}  // namespace

Editor::Editor(std::u32string prompt, std::size_t longest_line, Completer complete)
    : prompt_(std::move(prompt)), longest_line_(longest_line), complete_(std::move(complete)) {}

void Editor::Begin() {
  line_.Reset({});
  browsing_ = history_.size();
  edited_.clear();  // recalled lines as they were
  search_.reset();
  quoting_ = false;
  after_ctrl_x_ = false;
  last_command_ = Command::kNone;
  effects_ = {};
}

Editor::Outcome Editor::Press(std::span<const Key> keys, std::size_t& used) {
  used = 0;
  while (used < keys.size()) {
    Outcome outcome = Outcome::kEditing;
    const bool after_cr = std::exchange(after_pasted_cr_, false);
    if (pastedLineEnd(keys[used])) {  // Enter, as typed
      const char32_t end = keys[used++].character;
      after_pasted_cr_ = end == U'\r';
      if (end == U'\r' || !after_cr) outcome = press(Key{.character = U'\r'});
    } else if (keys[used].pasted) {
      std::u32string run;
      for (; used < keys.size() && keys[used].pasted && !pastedLineEnd(keys[used]); ++used) {
        run += keys[used].character;
      }
      paste(run);
    } else if (text(keys[used]) && !search_ && !quoting_ && !after_ctrl_x_) {
      std::u32string run;
      for (; used < keys.size() && text(keys[used]); ++used) run += keys[used].character;
      line_.Type(run);
      last_command_ = Command::kSelfInsert;
    } else {
      outcome = press(keys[used++]);
    }
    // Checked as the text arrives, so that no paste can make the line outgrow its limit.
    if (line_.bytes() > longest_line_) return Outcome::kTooLong;
    if (outcome != Outcome::kEditing) return outcome;
  }
  return Outcome::kEditing;
}

Editor::View Editor::Shown() const {
  std::u32string shown =
      search_ ? searchPrompt(search_->forward, search_->failed, search_->query) : prompt_;
  const std::size_t cursor = shown.size() + line_.cursor();
  shown += line_.text();
  return {std::move(shown), cursor};
}

Editor::Outcome Editor::press(const Key& key) {
  if (quoting_) {
    quoting_ = false;
    line_.Insert(unicode::FromUtf8(key.bytes));
    last_command_ = Command::kQuotedInsert;
    return Outcome::kEditing;
  }
  if (after_ctrl_x_) {
    after_ctrl_x_ = false;
    const Command command = CommandAfterCtrlX(key);
    if (command == Command::kNone) bell();
    return run(command, key);
  }
  const Command command = CommandFor(key);
  return search_ ? searchKey(key, command) : run(command, key);
}

void Editor::paste(std::u32string_view text) {
  quoting_ = false;
  after_ctrl_x_ = false;
  last_command_ = Command::kSelfInsert;
  if (!search_) {
    line_.Insert(text);  // one step to undo
    return;
  }
  search_->query += text;
  if (search_->failed) {  // a longer text is found nowhere either
    bell();
  } else {
    find(false);
  }
  if (unicode::Utf8Size(search_->query) > longest_line_) {  // longer than any line
    search_->query.resize(longest_line_);
  }
}

Editor::Outcome Editor::run(Command command, const Key& key) {
  const Command previous = std::exchange(last_command_, command);
  const std::size_t cursor = line_.cursor();
  const bool at_end = cursor == line_.text().size();
  switch (command) {
    case Command::kNone:
    case Command::kEscape:
      break;
    case Command::kSelfInsert:
      line_.Type(std::u32string(1, key.character));
      break;
    case Command::kAcceptLine:
      return accept();
    case Command::kComplete:
      complete();
      break;
    case Command::kDeleteCharOrEnd:
      if (line_.text().empty()) return Outcome::kEnded;
      [[fallthrough]];
    case Command::kDeleteChar:
      if (at_end) bell();
      line_.DeleteForward();
      break;
    case Command::kBackwardDeleteChar:
      if (cursor == 0) bell();
      line_.DeleteBack();
      break;
    case Command::kBeginningOfLine:
      line_.Home();
      break;
    case Command::kEndOfLine:
      line_.End();
      break;
    case Command::kBackwardChar:
      line_.Left();
      break;
    case Command::kForwardChar:
      line_.Right();
      break;
    case Command::kBackwardWord:
      line_.WordLeft();
      break;
    case Command::kForwardWord:
      line_.WordRight();
      break;
    case Command::kUnixWordRubout:
      line_.KillToBlankBack();
      break;
    case Command::kBackwardKillWord:
      line_.KillWordBack();
      break;
    case Command::kKillWord:
      line_.KillWordForward();
      break;
    case Command::kUnixLineDiscard:
      line_.KillToStart();
      break;
    case Command::kKillLine:
      line_.KillToEnd();
      break;
    case Command::kYank:
      if (!line_.Yank()) bell();
      break;
    case Command::kYankPop:
      if ((previous != Command::kYank && previous != Command::kYankPop) || !line_.YankPop()) {
        bell();
      }
      break;
    case Command::kYankLastArg:
      yankLastArg(previous == Command::kYankLastArg);
      break;
    case Command::kTransposeChars:
      if (!line_.TransposeCharacters()) bell();
      break;
    case Command::kTransposeWords:
      if (!line_.TransposeWords()) bell();
      break;
    case Command::kUpcaseWord:
      line_.UpcaseWord();
      break;
    case Command::kDowncaseWord:
      line_.DowncaseWord();
      break;
    case Command::kCapitalizeWord:
      line_.CapitalizeWord();
      break;
    case Command::kUndo:
      if (!line_.Undo()) bell();
      break;
    case Command::kRevertLine:
      line_.RevertAll();
      if (browsing_ < history_.size()) line_.Reset(unicode::FromUtf8(history_[browsing_]));
      edited_.erase(browsing_);
      break;
    case Command::kPreviousHistory:
      if (browsing_ == 0) {
        bell();
      } else {
        browse(browsing_ - 1);
      }
      break;
    case Command::kNextHistory:
      if (browsing_ < history_.size()) browse(browsing_ + 1);
      break;
    case Command::kBeginningOfHistory:
      if (!history_.empty()) browse(0);
      break;
    case Command::kEndOfHistory:
      browse(history_.size());
      break;
    case Command::kReverseSearchHistory:
    case Command::kForwardSearchHistory:
      keepEdits();
      search_ = Search{.forward = command == Command::kForwardSearchHistory,
                       .entry = browsing_,
                       .at = cursor,
                       .before = line_.text(),
                       .before_cursor = cursor,
                       .before_browsing = browsing_};
      break;
    case Command::kAbort:
      bell();
      break;
    case Command::kQuotedInsert:
      quoting_ = true;
      break;
    case Command::kClearScreen:
      effects_.clear_screen = true;
      break;
    case Command::kPrefixCtrlX:
      after_ctrl_x_ = true;
      break;
  }
  return Outcome::kEditing;
}

Editor::Outcome Editor::searchKey(const Key& key, Command command) {
  Search& search = *search_;
  if (text(key)) {
    paste(std::u32string(1, key.character));
    return Outcome::kEditing;
  }
  switch (command) {
    case Command::kReverseSearchHistory:
    case Command::kForwardSearchHistory:
      search.forward = command == Command::kForwardSearchHistory;
      if (!search.query.empty()) {
        find(true);
      } else if (!last_query_.empty()) {  // readline: the previous search's text again
        search.query = last_query_;
        find(false);
      }
      return Outcome::kEditing;
    case Command::kBackwardDeleteChar:
      if (search.query.empty()) {
        bell();
      } else {
        search.query.pop_back();
        search.failed = false;
        if (!search.query.empty()) find(false);
      }
      return Outcome::kEditing;
    case Command::kAbort:
      line_.Reset(search.before, search.before_cursor);
      browsing_ = search.before_browsing;
      search_.reset();
      return Outcome::kEditing;
    case Command::kEscape:
      endSearch();
      return Outcome::kEditing;
    case Command::kAcceptLine:
      endSearch();
      // Ctrl-J ends the search and leaves the match to edit; Enter runs it.
      return key.character == U'\n' ? Outcome::kEditing : accept();
    default: {
      endSearch();
      // Alt with a key that has no Alt binding: the Escape that ended the search came just
      // before the key.
      if (key.meta && command == Command::kNone) {
        Key plain = key;
        plain.meta = false;
        return run(CommandFor(plain), plain);
      }
      return run(command, key);
    }
  }
}

void Editor::find(bool past_the_match) {
  Search& search = *search_;
  const std::string query = unicode::ToUtf8(search.query);
  const std::size_t entries = history_.size();
  // Where the search starts in the match's entry, in bytes.
  std::size_t from = std::string::npos;
  if (search.entry < entries) {
    from = unicode::Utf8Size(unicode::FromUtf8(history_[search.entry]).substr(0, search.at));
  }
  const auto matchIn = [&](std::size_t entry) -> std::size_t {
    const std::string& line = history_[entry];
    if (entry != search.entry) {
      // A line the same as the match is no new match.
      if (search.entry < entries && line == history_[search.entry]) return std::string::npos;
      return search.forward ? line.find(query) : line.rfind(query);
    }
    if (search.forward) return line.find(query, past_the_match ? from + 1 : from);
    if (past_the_match && from == 0) return std::string::npos;
    return line.rfind(query, past_the_match ? from - 1 : from);
  };
  std::size_t entry = search.entry;
  for (;;) {
    if (entry < entries) {
      const std::size_t at = matchIn(entry);
      if (at != std::string::npos) {
        search.entry = entry;
        search.at = unicode::FromUtf8(std::string_view(history_[entry]).substr(0, at)).size();
        search.failed = false;
        browsing_ = entry;
        line_.Reset(unicode::FromUtf8(history_[entry]), search.at);
        return;
      }
    }
    if (search.forward ? entry + 1 >= entries : entry == 0) break;
    entry = search.forward ? entry + 1 : entry - 1;
  }
  search.failed = true;
  bell();
}

void Editor::endSearch() {
  if (!search_->query.empty()) last_query_ = search_->query;
  search_.reset();
}

Editor::Outcome Editor::accept() {
  line_.End();
  entered_ = unicode::ToUtf8(line_.text());
  if (!TrimSpace(entered_).empty() && (history_.empty() || history_.back() != entered_)) {
    if (history_.size() == kHistoryEntries) history_.erase(history_.begin());
    history_.push_back(entered_);
  }
  return Outcome::kEntered;
}

void Editor::complete() {
  if (!complete_ || line_.cursor() != line_.text().size()) {
    bell();
    return;
  }
  const std::string typed = unicode::ToUtf8(line_.text());
  std::vector<std::u32string> candidates;
  for (const std::string& candidate : complete_(typed)) {
    if (candidate.starts_with(typed)) candidates.push_back(unicode::FromUtf8(candidate));
  }
  if (candidates.empty()) {
    bell();
    return;
  }
  std::u32string common = candidates.front();
  for (const std::u32string& candidate : candidates) {
    common.resize(static_cast<std::size_t>(
        std::mismatch(common.begin(), common.end(), candidate.begin(), candidate.end()).first -
        common.begin()));
  }
  if (common.size() > line_.text().size()) {
    line_.Insert(std::u32string_view(common).substr(line_.text().size()));
    return;
  }
  if (candidates.size() == 1) return;
  for (const std::u32string& candidate : candidates) {
    if (!effects_.listing.empty()) effects_.listing += "  ";
    effects_.listing += TrimSpace(unicode::ToUtf8(candidate));
  }
}

void Editor::browse(std::size_t entry) {
  if (entry == browsing_) return;
  keepEdits();
  browsing_ = entry;
  const auto edited = edited_.find(entry);
  if (edited != edited_.end()) {
    line_.Reset(edited->second);
  } else {
    line_.Reset(entry == history_.size() ? U"" : unicode::FromUtf8(history_[entry]));
  }
}

void Editor::keepEdits() {
  if (browsing_ == history_.size() || line_.text() != unicode::FromUtf8(history_[browsing_])) {
    edited_[browsing_] = line_.text();
  } else {
    edited_.erase(browsing_);
  }
}

void Editor::yankLastArg(bool again) {
  yank_arg_back_ = again ? yank_arg_back_ + 1 : 0;
  if (browsing_ <= yank_arg_back_) {  // no earlier line: readline takes the word back out
    if (again) line_.Unyank();
    bell();
    return;
  }
  line_.YankText(lastWord(unicode::FromUtf8(history_[browsing_ - 1 - yank_arg_back_])), again);
}

}  // namespace cli::lineedit
