// The line editor on any bytes typed at a terminal, in any window size, the way the
// terminal layer drives it: the bytes come in pieces, with pauses that decide a lone ESC.
// What is drawn can never drive the terminal: it is printable UTF-8, carriage returns,
// line feeds and bells, and only the few escape sequences that move the cursor, clear and
// scroll; keys hold bytes typed for them, in order; a line entered is valid UTF-8 within
// the longest line; the cursor stays within the line; every key given is taken. Each byte
// costs bounded work, whatever came before it: a piece takes no more processor time than
// a bound for each of its bytes, so inputs of megabytes (long runs of one byte, pastes)
// show work that grows with what is pending.
//
// Input: two bytes of window size (columns, rows; the high bit of the first set: vi mode),
// then pieces, each a length byte and that many typed bytes; a length of 0 is a pause long
// enough to decide a lone ESC (or a binding a longer one begins); a length of 255 is a
// run: the next byte typed (the byte after it + 1) x 4096 times.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/models.h"
#include "internal/lineedit/editor.h"
#include "internal/lineedit/key_decoder.h"
#include "internal/lineedit/renderer.h"

namespace {

using cli::lineedit::Editor;
using cli::lineedit::Key;

constexpr std::size_t kLongestLine = 48;
constexpr std::size_t kRunUnit = 4096;
constexpr std::size_t kMostTyped = 4 << 20;  // runs past it are not typed

// Processor time a piece may take: for each byte, some hundred times what it takes here
// (with the sanitizers), and a little more for the piece. Processor time of this thread,
// so that a busy machine lengthens nothing.
constexpr double kSecondsPerByte = 20e-6;
constexpr double kSecondsPerPiece = 0.02;

double threadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "line_editor_fuzz.cc:%d: the check failed\n", line);
  std::abort();
}

bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const cli::fuzz::Decoded d = cli::fuzz::decodeFirst(text.substr(at));
    if (!d.rune) return false;
    at += d.size;
  }
  return true;
}

// The length of the escape sequence at the front of `text` if it is one the editor may
// write (CSI [count] A/B/C/D, CSI J, CSI H, CSI 2J, ESC M), else 0.
std::size_t allowedEscape(std::string_view text) {
  if (text.starts_with("\x1bM")) return 2;
  if (!text.starts_with("\x1b[")) return 0;
  std::size_t at = 2;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at == text.size()) return 0;
  const std::string_view digits = text.substr(2, at - 2);
  const char final = text[at];
  if (final == 'A' || final == 'B' || final == 'C' || final == 'D') return at + 1;
  if (final == 'J' && (digits.empty() || digits == "2")) return at + 1;
  if (final == 'H' && digits.empty()) return at + 1;
  return 0;
}

// Whether the bytes written to the terminal are only text and the editor's own sequences.
bool cannotDriveTheTerminal(std::string_view out) {
  while (!out.empty()) {
    if (out.front() == '\x1b') {
      const std::size_t size = allowedEscape(out);
      if (size == 0) return false;
      out.remove_prefix(size);
      continue;
    }
    const cli::fuzz::Decoded d = cli::fuzz::decodeFirst(out);
    if (!d.rune) return false;
    const char32_t c = *d.rune;
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    if (control && c != '\r' && c != '\n' && c != '\a') return false;
    out.remove_prefix(d.size);
  }
  return true;
}

std::vector<std::string> complete(std::string_view typed) {
  std::vector<std::string> found;
  for (const char* command : {"af ", "av", "exit", "get", "help"}) {
    if (std::string_view(command).starts_with(typed)) found.emplace_back(command);
  }
  return found;
}

cli::lineedit::Settings settingsFor(bool vi) {
  cli::lineedit::Settings settings;
  if (vi) settings.editing_mode = cli::lineedit::EditingMode::kVi;
  return settings;
}

class Session {
 public:
  Session(cli::lineedit::WindowSize size, bool vi)
      : size_(size), editor_(U"> ", kLongestLine, complete, settingsFor(vi)) {
    editor_.Begin();
  }

  void Type(std::string_view bytes) {
    const double started = threadSeconds();
    typed_ += bytes;
    decoder_.Feed(bytes, keys_);
    act();
    check(threadSeconds() - started <=
          kSecondsPerPiece + kSecondsPerByte * static_cast<double>(bytes.size()));
  }

  void Pause() {
    decoder_.Expire(keys_);
    check(!decoder_.Waiting());
    act();
    if (editor_.Waiting()) after(editor_.Expire());
  }

 private:
  void act() {
    // Each key holds bytes typed for it, in order (a broken escape sequence is dropped).
    for (const Key& key : keys_) {
      const std::size_t found = typed_.find(key.bytes, keyed_);
      check(!key.bytes.empty() && found != std::string::npos);
      keyed_ = found + key.bytes.size();
    }
    typed_.erase(0, keyed_);  // what is left may begin a key still
    keyed_ = 0;
    std::span<const Key> left(keys_);
    while (!left.empty()) {
      std::size_t used = 0;
      const Editor::Outcome outcome = editor_.Press(left, used);
      check(used <= left.size());
      left = left.subspan(used);
      check(outcome != Editor::Outcome::kEditing || left.empty());
      if (!after(outcome)) left = {};
    }
    keys_.clear();
    const Editor::View view = editor_.Shown();
    check(view.cursor <= view.text.size());
    check(cannotDriveTheTerminal(renderer_.Draw(view, size_)));
  }

  // Draws what an outcome leaves; false when the input is to end.
  bool after(Editor::Outcome outcome) {
    std::string out;
    const Editor::Effects effects = editor_.TakeEffects();
    if (!effects.listing.empty()) {
      out += renderer_.Finish() + cli::lineedit::Listing(effects.listing, size_.columns);
    }
    if (effects.clear_screen) {
      out += "\x1b[H\x1b[2J";
      renderer_.Forget();
    }
    if (outcome != Editor::Outcome::kEditing) {
      if (outcome == Editor::Outcome::kEntered) {
        check(editor_.entered().size() <= kLongestLine && isUtf8(editor_.entered()));
      }
      out += renderer_.Finish();
      editor_.Begin();
    }
    check(cannotDriveTheTerminal(out));
    return outcome != Editor::Outcome::kTooLong;
  }

  cli::lineedit::WindowSize size_;
  cli::lineedit::KeyDecoder decoder_;
  Editor editor_;
  cli::lineedit::Renderer renderer_;
  std::vector<Key> keys_;
  std::string typed_;      // not yet held by a key
  std::size_t keyed_ = 0;  // how much of it the keys decoded so far hold
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const cli::lineedit::WindowSize window{.columns = 1 + (data[0] & 0x7F) % 120,
                                         .rows = 1 + data[1] % 40};
  Session session(window, (data[0] & 0x80) != 0);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::size_t typed = 0;
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t length = static_cast<unsigned char>(rest[at++]);
    if (length == 0) {
      session.Pause();
      continue;
    }
    if (length == 255) {
      if (at + 2 > rest.size()) break;
      const std::size_t count = (static_cast<unsigned char>(rest[at + 1]) + 1u) * kRunUnit;
      if (typed + count <= kMostTyped) session.Type(std::string(count, rest[at]));
      typed += count;
      at += 2;
      continue;
    }
    const std::string_view piece = rest.substr(at, length);
    at += piece.size();
    session.Type(piece);
  }
  session.Pause();
  return 0;
}
