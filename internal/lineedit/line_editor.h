// Lines typed at a terminal, with the keys of readline's emacs and vi modes: an in-memory
// history that lasts the editor's life (with readline's searches), completion through the
// caller's callback, and characters measured by the editor's own Unicode tables, so that
// no locale is needed. Nothing is read from or written to disk. The line handed back is
// always the line shown.
//
// The editor is the only writer of its terminal while Read runs; between Reads the
// terminal is in the mode it was found in. Signals keep their default meaning, the
// terminal put back first (see terminal.h). One editor at a time in a process, used from
// one thread.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/lineedit/editor.h"
#include "internal/lineedit/key_decoder.h"
#include "internal/lineedit/renderer.h"
#include "internal/lineedit/settings.h"
#include "internal/lineedit/terminal.h"

namespace cli::lineedit {

struct Options {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  std::string_view term;  // the terminal's type, as TERM names it; empty when TERM is unset
  std::string_view prompt;
  std::size_t longest_line = 0;  // bytes, in UTF-8
  Completer complete;            // may be empty: Tab then only rings the bell
  // The user's settings, asked for only where the editor serves, so that whatever they
  // come from (a file) is read at a terminal alone; empty: readline's defaults.
  std::function<Settings()> settings;
};

class LineEditor {
 public:
  // nullptr where the editor cannot serve, and the caller should read the terminal's own
  // lines: input or output is no terminal; TERM is unset, "dumb", "emacs" or "cons25"
  // (terminals that cannot move the cursor, or that edit lines themselves); or the
  // terminal's mode cannot be read.
  static std::unique_ptr<LineEditor> Open(Options options);

  // Shows the prompt and reads a line, valid until the next call. std::nullopt at the end
  // of input: Ctrl-D on an empty line, a line longer than the longest (whatever follows
  // it is dropped), or a terminal that can no longer be read, written or set to the
  // editor's mode.
  std::optional<std::string_view> Read();

 private:
  LineEditor(Options options, Settings settings, std::unique_ptr<Terminal> terminal);
  // Acts on the keys typed and not yet used; appends what to write to `out`.
  Editor::Outcome pressKeys(std::string& out);
  // Waits for keys, a signal of note, or the time a lone ESC or the terminal's answer is
  // given, and acts on what came; false once the terminal is lost.
  bool wait(std::string& out);
  // Asks the terminal where its cursor stands, the window being of `size`.
  void ask(WindowSize size, std::string& out);
  // Takes the terminal's reports of its cursor out of the keys from `from` on, acting on
  // the one awaited: the window's size now the one asked with.
  void takeReports(std::size_t from, std::string& out);

  std::unique_ptr<Terminal> terminal_;
  BellStyle bell_style_;
  std::optional<int> keyseq_timeout_ms_;
  bool expired_ = false;  // the keys the editor began waited their time: they act as bound
  KeyDecoder decoder_;
  Editor editor_;
  Renderer renderer_;
  std::vector<Key> keys_;  // decoded, from keys_used_ on not yet acted on
  std::size_t keys_used_ = 0;
  // Set when the window's size changed and the terminal was asked where its cursor stands;
  // the line is drawn again once it answers, or this time passes.
  std::optional<std::chrono::steady_clock::time_point> report_due_;
  WindowSize asked_for_;
};

}  // namespace cli::lineedit
