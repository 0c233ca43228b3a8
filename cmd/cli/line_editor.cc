#include "cmd/cli/line_editor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cwchar>
#include <utility>

#include "cmd/cli/commands.h"
#include "cmd/cli/terminal_signals.h"
#include "internal/common/line_reader.h"
#include "internal/common/trim.h"
#include "internal/common/utf8.h"

namespace cli {
namespace {

constexpr std::size_t kHistoryEntries = 1000;
constexpr wchar_t kEscape = L'\x1b';
constexpr std::wstring_view kSearchPrompt = L"(reverse-i-search)'";
constexpr std::wstring_view kFailedSearchPrompt = L"(failed reverse-i-search)'";

enum class Action {
  kEnter,
  kComplete,
  kEndOrDelete,
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kWordLeft,
  kWordRight,
  kKillWordBack,
  kKillWordForward,
  kKillToStart,
  kKillToEnd,
  kYank,
  kUndo,
  kPrevious,
  kNext,
  kSearch,
  kCancel,
  kClear,
};

struct Binding {
  std::string_view keys;
  Action action;
};

// Every key the editor acts on besides the printable ones: readline's emacs keys, and
// the forms terminals send the arrows and the editing keys in.
constexpr Binding kBindings[] = {
    {"\r", Action::kEnter},
    {"\n", Action::kEnter},
    {"\t", Action::kComplete},
    {"\x04", Action::kEndOrDelete},
    {"\x7f", Action::kBackspace},
    {"\x08", Action::kBackspace},
    {"\x1b[3~", Action::kDelete},
    {"\x01", Action::kHome},
    {"\x05", Action::kEnd},
    {"\x02", Action::kLeft},
    {"\x06", Action::kRight},
    {"\x1b[D", Action::kLeft},
    {"\x1bOD", Action::kLeft},
    {"\x1b[C", Action::kRight},
    {"\x1bOC", Action::kRight},
    {"\x1b[H", Action::kHome},
    {"\x1bOH", Action::kHome},
    {"\x1b[1~", Action::kHome},
    {"\x1b[7~", Action::kHome},
    {"\x1b[F", Action::kEnd},
    {"\x1bOF", Action::kEnd},
    {"\x1b[4~", Action::kEnd},
    {"\x1b[8~", Action::kEnd},
    {"\x1b[1;5D", Action::kWordLeft},
    {"\x1b[1;3D", Action::kWordLeft},
    {"\x1b"
     "b",
     Action::kWordLeft},
    {"\x1b[1;5C", Action::kWordRight},
    {"\x1b[1;3C", Action::kWordRight},
    {"\x1b"
     "f",
     Action::kWordRight},
    {"\x17", Action::kKillWordBack},
    {"\x1b\x7f", Action::kKillWordBack},
    {"\x1b"
     "d",
     Action::kKillWordForward},
    {"\x15", Action::kKillToStart},
    {"\x0b", Action::kKillToEnd},
    {"\x19", Action::kYank},
    {"\x1f", Action::kUndo},
    {"\x10", Action::kPrevious},
    {"\x1b[A", Action::kPrevious},
    {"\x1bOA", Action::kPrevious},
    {"\x0e", Action::kNext},
    {"\x1b[B", Action::kNext},
    {"\x1bOB", Action::kNext},
    {"\x12", Action::kSearch},
    {"\x07", Action::kCancel},
    {"\x0c", Action::kClear},
};

// The escape sequences among kBindings: the only ones the key decoder hands on.
const std::vector<std::string_view>& boundSequences() {
  static const std::vector<std::string_view> sequences = [] {
    std::vector<std::string_view> found;
    for (const Binding& binding : kBindings) {
      if (binding.keys.size() > 2 && binding.keys.front() == '\x1b') found.push_back(binding.keys);
    }
    return found;
  }();
  return sequences;
}

std::optional<Action> actionFor(std::wstring_view key) {
  for (const Binding& binding : kBindings) {
    if (std::equal(binding.keys.begin(), binding.keys.end(), key.begin(), key.end(),
                   [](char a, wchar_t b) { return static_cast<wchar_t>(a) == b; })) {
      return binding.action;
    }
  }
  return std::nullopt;
}

// A key that types itself: not a C0 or C1 control, nor DEL.
bool printable(wchar_t c) { return c >= 0x20 && (c < 0x7f || c > 0x9f); }

// The next key in `keys`: one character, or an escape sequence or Alt with a key whole.
std::size_t keyLength(std::wstring_view keys) {
  if (keys.front() != kEscape || keys.size() == 1) return 1;
  if (keys[1] == L'O') return std::min<std::size_t>(3, keys.size());
  if (keys[1] != L'[') return 2;
  std::size_t end = 2;
  while (end < keys.size() && keys[end] >= 0x20 && keys[end] <= 0x3F) ++end;
  return std::min(end + 1, keys.size());
}

std::string encoded(std::wstring_view text) {
  std::string out;
  for (const wchar_t c : text) utf8::Append(out, static_cast<char32_t>(c));
  return out;
}

std::wstring wide(std::string_view text) {
  std::wstring out;
  for (const char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;  // ASCII only: the command words
}

// A cell on the screen, counted from the prompt's first one.
struct Spot {
  std::size_t row = 0;
  std::size_t col = 0;
};

// Where each character of `text` lands on a screen `columns` wide, as a terminal places
// it: a character wider than what is left of the row goes to the next one whole.
// Returns the spot where the character at `index` starts (or would start).
Spot place(std::wstring_view text, std::size_t index, std::size_t columns) {
  Spot spot;
  for (std::size_t i = 0; i <= index && i < text.size() + 1; ++i) {
    const int width = i < text.size() ? std::max(0, ::wcwidth(text[i])) : 0;
    if (spot.col >= columns ||
        (width > 0 && spot.col + static_cast<std::size_t>(width) > columns)) {
      spot = {spot.row + 1, 0};
    }
    if (i == index) return spot;
    spot.col += static_cast<std::size_t>(width);
  }
  return spot;
}

std::string cursorMove(std::size_t count, char direction) {
  return count == 0 ? "" : "\x1b[" + std::to_string(count) + direction;
}

// A terminal left non-blocking by an earlier program would make the editor's writes fail;
// as shells do, set it back to blocking.
void makeTerminalBlocking() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
}

}  // namespace

std::unique_ptr<LineEditor> LineEditor::Open() {
  // Character widths for the layout, whatever the environment's locale says.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) return nullptr;
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return nullptr;
  return std::unique_ptr<LineEditor>(new LineEditor());
}

LineEditor::LineEditor() : decoder_(boundSequences()) {}

std::optional<std::string_view> LineEditor::Next(Output& output) {
  output.Flush();
  makeTerminalBlocking();
  termios found{};
  ::tcgetattr(STDIN_FILENO, &found);
  Outcome outcome = Outcome::kEditing;
  {
    const TerminalSignals signals;  // from here on, a signal puts `found` back first
    editing_ = found;
    // Keys one at a time, unechoed; Ctrl-C and Ctrl-Z still signal; output as ever.
    editing_.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    editing_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    editing_.c_cc[VMIN] = 1;
    editing_.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &editing_);
    line_ = TypedLine();
    search_.reset();
    browsing_ = history_.size();
    cursor_row_ = 0;
    while (outcome == Outcome::kEditing) outcome = readKeys();  // draws the prompt first
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
  }
  if (outcome == Outcome::kEnded) {
    output.Write('\n');  // leave the terminal on a fresh line
    output.Flush();
    return std::nullopt;
  }
  entered_ = encoded(line_.text());
  if (entered_.size() > LineReader::kMaxLine) return std::nullopt;
  if (!TrimSpace(entered_).empty() && (history_.empty() || history_.back() != line_.text())) {
    if (history_.size() == kHistoryEntries) history_.erase(history_.begin());
    history_.push_back(line_.text());
  }
  return entered_;
}

LineEditor::Outcome LineEditor::readKeys() {
  // Acts on every key already typed (a paste, all of it) before drawing once.
  while (!keys_.empty()) {
    std::size_t length = keyLength(keys_);
    if (printable(keys_.front()) && !search_) {
      length = 0;
      while (length < keys_.size() && printable(keys_[length])) ++length;
      line_.EndKills();
      line_.Insert(std::wstring_view(keys_).substr(0, length));
      keys_.erase(0, length);
      continue;
    }
    const std::wstring key = keys_.substr(0, length);
    keys_.erase(0, length);
    const Outcome outcome = search_ ? searchKey(key) : dispatch(key);
    if (outcome != Outcome::kEditing) return outcome;
  }
  render();
  for (;;) {
    if (TerminalSignals::TakeResize()) render();
    if (TerminalSignals::TakeContinue()) {
      ::tcsetattr(STDIN_FILENO, TCSADRAIN, &editing_);
      cursor_row_ = 0;
      write("\r");
      render();
    }
    char bytes[4096];
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got == 0) return Outcome::kEnded;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Outcome::kEnded;
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    for (ssize_t i = 0; i < got; ++i) decoder_.Feed(bytes[i], keys_);
    if (!keys_.empty()) return Outcome::kEditing;
  }
}

LineEditor::Outcome LineEditor::dispatch(std::wstring_view key) {
  const std::optional<Action> action = actionFor(key);
  if (!action) return Outcome::kEditing;  // a key that does nothing here
  const bool kill = *action == Action::kKillWordBack || *action == Action::kKillWordForward ||
                    *action == Action::kKillToStart || *action == Action::kKillToEnd;
  if (!kill) line_.EndKills();
  switch (*action) {
    case Action::kEnter:
      accept();
      return Outcome::kEntered;
    case Action::kEndOrDelete:
      if (line_.text().empty()) return Outcome::kEnded;
      line_.DeleteForward();
      break;
    case Action::kComplete:
      complete();
      break;
    case Action::kBackspace:
      line_.DeleteBack();
      break;
    case Action::kDelete:
      line_.DeleteForward();
      break;
    case Action::kLeft:
      line_.Left();
      break;
    case Action::kRight:
      line_.Right();
      break;
    case Action::kHome:
      line_.Home();
      break;
    case Action::kEnd:
      line_.End();
      break;
    case Action::kWordLeft:
      line_.WordLeft();
      break;
    case Action::kWordRight:
      line_.WordRight();
      break;
    case Action::kKillWordBack:
      line_.KillWordBack();
      break;
    case Action::kKillWordForward:
      line_.KillWordForward();
      break;
    case Action::kKillToStart:
      line_.KillToStart();
      break;
    case Action::kKillToEnd:
      line_.KillToEnd();
      break;
    case Action::kYank:
      line_.Yank();
      break;
    case Action::kUndo:
      line_.Undo();
      break;
    case Action::kPrevious:
      browse(-1);
      break;
    case Action::kNext:
      browse(1);
      break;
    case Action::kSearch:
      search_ = Search{.query = {}, .entry = history_.size(), .failed = false, .before = line_};
      break;
    case Action::kCancel:
      write("\a");
      break;
    case Action::kClear:
      write("\x1b[H\x1b[2J");
      cursor_row_ = 0;
      break;
  }
  return Outcome::kEditing;
}

LineEditor::Outcome LineEditor::searchKey(std::wstring_view key) {
  Search& search = *search_;
  if (key.size() == 1 && printable(key.front())) {
    search.query += key.front();
    searchFrom(search.entry < history_.size() ? search.entry : history_.size());
    return Outcome::kEditing;
  }
  const std::optional<Action> action = actionFor(key);
  if (action == Action::kSearch) {
    if (!search.query.empty() && search.entry > 0 && search.entry < history_.size()) {
      searchFrom(search.entry - 1);
    }
    return Outcome::kEditing;
  }
  if (action == Action::kBackspace) {
    if (!search.query.empty()) search.query.pop_back();
    if (search.query.empty()) {
      line_ = search.before;
      search.entry = history_.size();
      search.failed = false;
    } else {
      searchFrom(history_.size());
    }
    return Outcome::kEditing;
  }
  if (action == Action::kCancel) {
    line_ = search.before;
    search_.reset();
    return Outcome::kEditing;
  }
  // Any other key takes the line found, then acts as it always does.
  search_.reset();
  return dispatch(key);
}

void LineEditor::searchFrom(std::size_t newest) {
  Search& search = *search_;
  for (std::size_t i = std::min(newest + 1, history_.size()); i-- > 0;) {
    const std::size_t at = history_[i].find(search.query);
    if (at != std::wstring::npos) {
      search.entry = i;
      search.failed = false;
      line_.Set(history_[i]);
      line_.MoveTo(at);
      return;
    }
  }
  search.failed = true;
}

void LineEditor::complete() {
  const std::wstring& typed = line_.text();
  if (line_.cursor() != typed.size() || typed.find(L' ') != std::wstring::npos) {
    write("\a");
    return;
  }
  std::vector<const Command*> matches;
  for (const Command& command : kCommands) {
    if (wide(command.word).starts_with(typed)) matches.push_back(&command);
  }
  if (matches.empty()) {
    write("\a");
    return;
  }
  if (matches.size() > 1) {  // listed under the line, which is then drawn again
    std::string listing;
    for (const Command* match : matches) {
      if (!listing.empty()) listing += "  ";
      listing += match->word;
    }
    finishLine();
    write(listing + "\n");
    cursor_row_ = 0;
    return;
  }
  std::wstring rest = wide(matches.front()->word).substr(typed.size());
  if (matches.front()->takes_argument) rest += L' ';  // its argument comes next
  line_.Insert(rest);
}

void LineEditor::browse(int step) {
  if (step < 0 && browsing_ == 0) return;
  if (step > 0 && browsing_ == history_.size()) return;
  if (browsing_ == history_.size()) draft_ = line_.text();
  browsing_ = step < 0 ? browsing_ - 1 : browsing_ + 1;
  line_.Set(browsing_ == history_.size() ? draft_ : history_[browsing_]);
}

void LineEditor::accept() {
  search_.reset();
  render();  // the line as it is sent, after the ordinary prompt
  finishLine();
}

void LineEditor::render() {
  std::wstring shown;
  if (search_) {
    shown = search_->failed ? kFailedSearchPrompt : kSearchPrompt;
    shown += search_->query;
    shown += L"': ";
  } else {
    shown = L"> ";
  }
  const std::size_t prompt = shown.size();
  shown += line_.text();
  const auto width = static_cast<std::size_t>(columns());
  const Spot cursor = place(shown, prompt + line_.cursor(), width);
  std::string out = cursorMove(cursor_row_, 'A') + "\r\x1b[J" + encoded(shown);
  // The terminal's cursor is now on the last character's row: past the last column it
  // stays there, wrap pending, and moving to the next row is the line feed's to do.
  std::size_t row = place(shown, shown.size() - 1, width).row;
  if (cursor.row > row) {
    out += "\n";
    ++row;
  }
  out += cursorMove(row - std::min(row, cursor.row), 'A') + "\r" + cursorMove(cursor.col, 'C');
  cursor_row_ = cursor.row;
  write(out);
}

void LineEditor::finishLine() {
  const std::wstring shown = L"> " + line_.text();
  const std::size_t last_row =
      place(shown, shown.size() - 1, static_cast<std::size_t>(columns())).row;
  // A cursor past the last row is on a fresh line already (the line filled its row).
  if (cursor_row_ <= last_row) write(cursorMove(last_row - cursor_row_, 'B') + "\n");
  cursor_row_ = 0;
}

void LineEditor::write(std::string_view bytes) {
  screen_.Write(bytes);
  screen_.Flush();
}

int LineEditor::columns() const {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace cli
