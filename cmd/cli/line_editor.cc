#include "cmd/cli/line_editor.h"

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "cmd/cli/commands.h"
#include "cmd/cli/key_decoder.h"
#include "cmd/cli/terminal_signals.h"
#include "internal/common/line_reader.h"
#include "internal/common/trim.h"

namespace cli {
namespace {

constexpr int kHistoryEntries = 1000;

// Keys bound beyond the editor's emacs defaults, with the editor's function for each.
constexpr std::pair<std::string_view, const char*> kBindings[] = {
    {"^I", "cli-complete"},
    {"^D", "cli-end-or-delete"},
    {"^W", "ed-delete-prev-word"},
    {"^U", "vi-kill-line-prev"},  // from the cursor back to the start, as in readline
    {"^R", "em-inc-search-prev"},
    {"\033[1~", "ed-move-to-beg"},
    {"\033[7~", "ed-move-to-beg"},
    {"\033[H", "ed-move-to-beg"},
    {"\033OH", "ed-move-to-beg"},
    {"\033[4~", "ed-move-to-end"},
    {"\033[8~", "ed-move-to-end"},
    {"\033[F", "ed-move-to-end"},
    {"\033OF", "ed-move-to-end"},
    {"\033[3~", "ed-delete-next-char"},
    // The arrows as terminals send them, whatever the terminal description says.
    {"\033[A", "ed-prev-history"},
    {"\033OA", "ed-prev-history"},
    {"\033[B", "ed-next-history"},
    {"\033OB", "ed-next-history"},
    {"\033[C", "ed-next-char"},
    {"\033OC", "ed-next-char"},
    {"\033[D", "ed-prev-char"},
    {"\033OD", "ed-prev-char"},
    // Ctrl and Alt with Left and Right move by word.
    {"\033[1;5C", "em-next-word"},
    {"\033[1;3C", "em-next-word"},
    {"\033[1;5D", "ed-prev-word"},
    {"\033[1;3D", "ed-prev-word"},
};

// The escape sequences among kBindings: the only ones the editor is handed.
const std::vector<std::string_view>& boundSequences() {
  static const std::vector<std::string_view> sequences = [] {
    std::vector<std::string_view> found;
    for (const auto& [keys, function] : kBindings) {
      if (keys.starts_with('\033')) found.push_back(keys);
    }
    return found;
  }();
  return sequences;
}

char* prompt(EditLine* /*editor*/) { return const_cast<char*>(kPrompt.data()); }

std::string_view typed(const LineInfo& line) {
  return {line.buffer, static_cast<std::size_t>(line.lastchar - line.buffer)};
}

// Tab: completes the command word while the cursor ends a line that has no space yet.
unsigned char complete(EditLine* editor, int /*key*/) {
  const LineInfo& line = *el_line(editor);
  const std::string_view word = typed(line);
  if (line.cursor != line.lastchar || word.find(' ') != std::string_view::npos) return CC_ERROR;
  std::vector<const Command*> matches;
  for (const Command& command : kCommands) {
    if (command.word.starts_with(word)) matches.push_back(&command);
  }
  if (matches.empty()) return CC_ERROR;  // a beep
  if (matches.size() > 1) {              // listed under the line, which is then redrawn
    std::string listing = "\n";
    for (const Command* match : matches) {
      if (listing.size() > 1) listing += "  ";
      listing += match->word;
    }
    FILE* out = nullptr;
    el_get(editor, EL_GETFP, 1, &out);
    std::fprintf(out, "%s\n", listing.c_str());
    std::fflush(out);
    return CC_REDISPLAY;
  }
  std::string rest(matches.front()->word.substr(word.size()));
  if (matches.front()->takes_argument) rest += ' ';  // its argument comes next
  if (!rest.empty()) el_insertstr(editor, rest.c_str());
  return CC_REFRESH;
}

// Reads one key for the editor, through a KeyDecoder. The editor's own reader cannot be
// told to redraw after a resize or a stop without doing it inside a signal handler; this
// one does it here, between reads, which those signals interrupt.
int readKey(EditLine* editor, wchar_t* key) {
  static KeyDecoder decoder(boundSequences());
  static std::wstring keys;  // decoded, not yet handed on
  while (keys.empty()) {
    if (TerminalSignals::TakeResize()) {
      el_resize(editor);
      el_set(editor, EL_REFRESH);
    }
    if (TerminalSignals::TakeContinue()) el_set(editor, EL_REFRESH);
    char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    decoder.Feed(byte, keys);
  }
  *key = keys.front();
  keys.erase(0, 1);
  return 1;
}

// Ctrl-D: the end of input on an empty line, else deletes the character under the cursor.
unsigned char endOrDelete(EditLine* editor, int /*key*/) {
  const LineInfo& line = *el_line(editor);
  if (line.buffer == line.lastchar) return CC_EOF;
  if (line.cursor == line.lastchar) return CC_ERROR;
  el_cursor(editor, 1);
  el_deletestr(editor, 1);
  return CC_REFRESH;
}

}  // namespace

std::unique_ptr<LineEditor> LineEditor::Open() {
  // Typed UTF-8 edits letter by letter whatever the environment says.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::FILE* diagnostics = std::fopen("/dev/null", "we");
  if (diagnostics == nullptr) return nullptr;
  EditLine* editor = el_init_fd("cli", stdin, stdout, diagnostics, STDIN_FILENO, STDOUT_FILENO,
                                fileno(diagnostics));
  History* history = history_init();
  if (editor == nullptr || history == nullptr) {
    if (editor != nullptr) el_end(editor);
    if (history != nullptr) history_end(history);
    std::fclose(diagnostics);
    return nullptr;
  }
  return std::unique_ptr<LineEditor>(new LineEditor(editor, history, diagnostics));
}

LineEditor::LineEditor(EditLine* editor, History* history, std::FILE* diagnostics)
    : editor_(editor), history_(history), diagnostics_(diagnostics) {
  HistEvent event;
  ::history(history_, &event, H_SETSIZE, kHistoryEntries);
  ::history(history_, &event, H_SETUNIQUE, 1);
  el_set(editor_, EL_EDITOR, "emacs");
  el_set(editor_, EL_SIGNAL, 0);  // see TerminalSignals
  el_set(editor_, EL_PROMPT, prompt);
  el_set(editor_, EL_GETCFN, readKey);
  el_set(editor_, EL_HIST, ::history, history_);
  bindKeys();
}

LineEditor::~LineEditor() {
  el_end(editor_);
  history_end(history_);
  std::fclose(diagnostics_);
}

void LineEditor::bindKeys() {
  // The wide form: the narrow one copies the names and never frees the copies.
  el_wset(editor_, EL_ADDFN, L"cli-complete", L"Complete the command word", complete);
  el_wset(editor_, EL_ADDFN, L"cli-end-or-delete", L"End input or delete a character", endOrDelete);
  for (const auto& [keys, function] : kBindings) {
    el_set(editor_, EL_BIND, std::string(keys).c_str(), function, nullptr);
  }
}

std::optional<std::string_view> LineEditor::Next(Output& output) {
  output.Flush();
  makeTerminalBlocking();
  int size = 0;
  const char* got = nullptr;
  {
    const TerminalSignals signals;
    got = el_gets(editor_, &size);
  }
  if (got == nullptr || size <= 0) {
    output.Write('\n');  // leave the terminal on a fresh line
    output.Flush();
    return std::nullopt;
  }
  line_.assign(got, static_cast<std::size_t>(size));
  if (line_.ends_with('\n')) line_.pop_back();
  if (line_.size() > LineReader::kMaxLine) return std::nullopt;
  remember(line_);
  return line_;
}

void LineEditor::makeTerminalBlocking() {
  // A terminal left non-blocking by an earlier program would make the editor's writes fail
  // (its reads wait in readKey); as shells do, set it back to blocking.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
}

void LineEditor::remember(std::string_view line) {
  if (TrimSpace(line).empty()) return;
  HistEvent event;
  ::history(history_, &event, H_ENTER, std::string(line).c_str());
}

}  // namespace cli
