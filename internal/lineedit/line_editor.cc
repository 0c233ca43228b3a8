#include "internal/lineedit/line_editor.h"

#include <array>
#include <utility>

#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

// How long an ESC waits for the key it may go with, as readline's keyseq-timeout.
constexpr int kEscapeWaitMs = 500;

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
  return std::unique_ptr<LineEditor>(new LineEditor(std::move(options), std::move(terminal)));
}

LineEditor::LineEditor(Options options, std::unique_ptr<Terminal> terminal)
    : terminal_(std::move(terminal)),
      editor_(unicode::FromUtf8(options.prompt), options.longest_line,
              std::move(options.complete)) {}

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
    out += renderer_.Draw(editor_.Shown(), terminal_->Size());
    if (!terminal_->Write(out)) {
      closed = true;
      break;
    }
    out.clear();
    std::string typed;
    switch (terminal_->Wait(typed, decoder_.Waiting() ? kEscapeWaitMs : -1)) {
      case Terminal::Event::kTyped:
        decoder_.Feed(typed, keys_);
        break;
      case Terminal::Event::kTimeout:
        decoder_.Expire(keys_);
        break;
      case Terminal::Event::kResized:
        out += renderer_.Resized();
        break;
      case Terminal::Event::kResumed:  // after fg: the shell wrote its lines meanwhile
        closed = !terminal_->StartEditing();
        out += kPasteMarksOn;
        renderer_.Forget();
        break;
      case Terminal::Event::kContinued:  // the line is shown as it was left: drawn in place
        closed = !terminal_->StartEditing();
        out += kPasteMarksOn;
        out += renderer_.Resized();
        break;
      case Terminal::Event::kClosed:
        closed = true;
        break;
    }
    if (closed) break;
  }

  if (outcome == Editor::Outcome::kTooLong) {
    terminal_->DiscardTyped();
    keys_.clear();
    keys_used_ = 0;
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

Editor::Outcome LineEditor::pressKeys(std::string& out) {
  Editor::Outcome outcome = Editor::Outcome::kEditing;
  if (keys_used_ < keys_.size()) {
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
    out += effects.listing;
    out += '\n';
  }
  if (effects.clear_screen) {
    out += "\x1b[H\x1b[2J";
    renderer_.Forget();
  }
  if (effects.bell) out += '\a';
  return outcome;
}

}  // namespace cli::lineedit
