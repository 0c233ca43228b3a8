#include "internal/lineedit/line_editor.h"

#include <algorithm>
#include <array>
#include <utility>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

// Asks the terminal where its cursor stands; it answers ESC [ row ; column R.
constexpr std::string_view kAskCursor = "\x1b[6n";
// How long a terminal may take to answer; one that never does is taken for one that
// leaves its rows where they stood on a resize.
constexpr std::chrono::milliseconds kReportWait(500);

int millisecondsUntil(std::chrono::steady_clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      when - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Terminals whose type says that the editor cannot drive them.
constexpr std::array<std::string_view, 3> kLineTerminals = {"dumb", "emacs", "cons25"};

}  // namespace

std::unique_ptr<LineEditor> LineEditor::Open(Options options) {
  if (::isatty(options.input) != 1 || ::isatty(options.output) != 1) return nullptr;
  if (options.term.empty()) return nullptr;
  for (const std::string_view term : kLineTerminals) {
    if (options.term == term) return nullptr;
  }
  std::unique_ptr<Terminal> terminal = Terminal::Open(options.input, options.output);
  if (!terminal) return nullptr;
  Settings settings = options.settings ? options.settings() : Settings{};
  return std::unique_ptr<LineEditor>(
      new LineEditor(std::move(options), std::move(settings), std::move(terminal)));
}

LineEditor::LineEditor(Options options, Settings settings, std::unique_ptr<Terminal> terminal)
    : terminal_(std::move(terminal)),
      bell_style_(settings.bell_style),
      keyseq_timeout_ms_(settings.keyseq_timeout_ms),
      editor_(unicode::FromUtf8(options.prompt), options.longest_line, std::move(options.complete),
              std::move(settings)) {}

std::optional<std::string_view> LineEditor::Read() {
  if (!terminal_->StartEditing()) return std::nullopt;
  editor_.Begin();
  std::string out(kPasteMarksOn);
  Editor::Outcome outcome = Editor::Outcome::kEditing;
  bool closed = false;
  while (outcome == Editor::Outcome::kEditing) {
    // Every key already typed (a paste, all of it) is acted on before the line is drawn.
    outcome = pressKeys(out);
    if (outcome != Editor::Outcome::kEditing) break;
    const WindowSize size = terminal_->Size();
    if (!report_due_ && renderer_.Shown() && !renderer_.ShownFor(size)) {
      // Resized: where the terminal's cursor now stands tells where the line's rows went.
      ask(size, out);
    }
    if (!report_due_) out += renderer_.Draw(editor_.Shown(), size);
    if (!terminal_->Write(out)) {
      closed = true;
      break;
    }
    out.clear();
    closed = !wait(out);
    if (closed) break;
  }

  if (!closed && outcome != Editor::Outcome::kTooLong) {
    // The answer is read in the editor's mode, or the terminal would echo it.
    while (!closed && report_due_) closed = !wait(out);
  }
  if (outcome == Editor::Outcome::kTooLong) {
    terminal_->DiscardTyped();
    keys_.clear();
    keys_used_ = 0;
    report_due_.reset();
  } else if (!closed) {  // the line as it is sent (or left), after the ordinary prompt
    out += renderer_.Draw(editor_.Shown(), terminal_->Size());
  }
  out += kPasteMarksOff;
  out += renderer_.Finish();
  closed = !terminal_->Write(out) || closed;
  closed = !terminal_->StopEditing() || closed;
  if (closed || outcome != Editor::Outcome::kEntered) return std::nullopt;
  return editor_.entered();
}

bool LineEditor::wait(std::string& out) {
  // A key begun waits readline's keyseq-timeout for the rest of it.
  const bool begun = decoder_.Waiting() || editor_.Waiting();
  int timeout_ms = begun && keyseq_timeout_ms_ ? *keyseq_timeout_ms_ : -1;
  if (report_due_) {
    const int due = millisecondsUntil(*report_due_);
    timeout_ms = timeout_ms < 0 ? due : std::min(timeout_ms, due);
  }
  std::string typed;
  const std::size_t before = keys_.size();
  switch (terminal_->Wait(typed, timeout_ms)) {
    case Terminal::Event::kTyped:
      decoder_.Feed(typed, keys_);
      break;
    case Terminal::Event::kTimeout:
      if (report_due_ && millisecondsUntil(*report_due_) == 0) {  // no answer
        out += renderer_.Resized();
        report_due_.reset();
      } else if (decoder_.Waiting()) {
        decoder_.Expire(keys_);
      } else {
        expired_ = editor_.Waiting();
      }
      break;
    case Terminal::Event::kResized:  // the size is read again before drawing
      break;
    case Terminal::Event::kResumed:  // after fg: the shell wrote its lines meanwhile
      if (!terminal_->StartEditing()) return false;
      out += kPasteMarksOn;
      renderer_.Forget();
      break;
    case Terminal::Event::kContinued:  // the line is shown as it was left: drawn in place
      if (!terminal_->StartEditing()) return false;
      out += kPasteMarksOn;
      out += renderer_.Resized();
      break;
    case Terminal::Event::kClosed:
      return false;
  }
  takeReports(before, out);
  return true;
}

void LineEditor::ask(WindowSize size, std::string& out) {
  out += kAskCursor;
  asked_for_ = size;
  report_due_ = std::chrono::steady_clock::now() + kReportWait;
}

void LineEditor::takeReports(std::size_t from, std::string& out) {
  const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(from);
  for (auto key = first; key != keys_.end(); ++key) {
    if (key->kind != Key::Kind::kCursorReport || !report_due_) continue;
    const WindowSize size = terminal_->Size();
    if (size == asked_for_) {
      out += renderer_.Resized(key->row, key->column, size.columns);
      report_due_.reset();
    } else {  // resized again meanwhile: the answer may be from either size
      ask(size, out);
    }
  }
  keys_.erase(std::remove_if(first, keys_.end(),
                             [](const Key& key) { return key.kind == Key::Kind::kCursorReport; }),
              keys_.end());
}

Editor::Outcome LineEditor::pressKeys(std::string& out) {
  Editor::Outcome outcome = Editor::Outcome::kEditing;
  if (std::exchange(expired_, false)) outcome = editor_.Expire();
  if (outcome == Editor::Outcome::kEditing && keys_used_ < keys_.size()) {
    std::size_t used = 0;
    outcome = editor_.Press(std::span(keys_).subspan(keys_used_), used);
    keys_used_ += used;
    if (keys_used_ == keys_.size()) {
      keys_.clear();
      keys_used_ = 0;
    }
  }
  Editor::Effects effects = editor_.TakeEffects();
  if (!effects.listing.empty()) {  // under the line, which is then drawn again below it
    out += renderer_.Finish();
    out += Listing(effects.listing, terminal_->Size().columns);
  }
  if (effects.clear_screen) {
    out += "\x1b[H\x1b[2J";
    renderer_.Forget();
  }
  // A visible bell is none here: the console flashes nothing.
  if (effects.bell && bell_style_ == BellStyle::kAudible) out += '\a';
  return outcome;
}

}  // namespace cli::lineedit
