/*
 * Reads readline's init file format and turns its variables and key bindings into a Settings.
 * ReadInputrc picks the file, ReadFile loads it, and Apply cuts it into lines, which `line` hands
 * on to `directive`, `set` or `bind`. The reader carries the open conditions, the current keymap
 * and its key prefix from one line to the next, so the order of lines matters. An included file
 * goes through ReadFile of the same reader and shares that state. Lines that make no sense here
 * are passed over without an error.
 */
#include "internal/lineedit/inputrc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "internal/common/unique_fd.h"
#include "internal/lineedit/key_decoder.h"

namespace cli::lineedit {
namespace {

// Folds ASCII letters only, whatever the locale, so names compare the same everywhere.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same(std::string_view a, std::string_view b) {
  // The sizes are compared first, which keeps std::equal from reading past the end of `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool begins(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && same(text.substr(0, start.size()), start);
}

// The carriage return is included, so files with CRLF line ends read the same. The newline is not,
// since Apply has already split on it.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits off the first word of `text`: what comes before the first blank.
std::string_view firstWord(std::string_view& text) {
  // The remainder is trimmed too: "  set  bell-style none " gives "set" and leaves "bell-style
  // none". With nothing but blanks, both the word and the remainder are empty.
  text = trim(text);
  std::size_t end = 0;
  while (end < text.size() && !blank(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text = trim(text.substr(end));
  return word;
}

// Readline's truth of a boolean variable's value: empty, "on" or "1".
bool truth(std::string_view value) { return value.empty() || same(value, "on") || value == "1"; }

// The number at the start of `value`, as C's atoi reads it (0 where there is none), held
// within an int.
long long leadingNumber(std::string_view value) {
  value = trim(value);
  bool negative = false;
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  long long number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') break;
    // Capping at every digit keeps the product small enough for a long long, however many digits
    // follow. "500ms" gives 500.
    number = std::min<long long>(number * 10 + (c - '0'), INT_MAX);
  }
  return negative ? -number : number;
}

constexpr char kEsc = 0x1B;
constexpr char kDel = 0x7F;

// Clears the upper bits of the capital letter: a becomes A, 0x41, and then 0x01. The question mark
// is the exception and gives DEL.
char control(char c) { return c == '?' ? kDel : static_cast<char>(upper(c) & 0x1F); }

// Gives -1 for a character that is no digit in the base, which is how the escape loops find their
// end.
int digitValue(char c, int base) {
  if (c >= '0' && c <= '9' && c - '0' < base) return c - '0';
  if (base == 16 && lower(c) >= 'a' && lower(c) <= 'f') return lower(c) - 'a' + 10;
  return -1;
}

// One character of a quoted key sequence from `at` on, backslash escapes read.
char escapedCharacter(std::string_view text, std::size_t& at) {
  // `at` must be inside the text on entry and is left after the last character used. A backslash
  // that ends the text stands for itself.
  const char c = text[at++];
  if (c != '\\' || at == text.size()) return c;
  const char e = text[at++];
  switch (e) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'd':
      return kDel;
    case 'e':
      return kEsc;
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case 'x': {
      int value = 0;
      // At most two hex digits are taken: \x1b is 1 * 16 + 11 = 27. With none, the result is a
      // zero byte.
      for (int n = 0; n < 2 && at < text.size() && digitValue(text[at], 16) >= 0; ++n) {
        value = value * 16 + digitValue(text[at++], 16);
      }
      return static_cast<char>(value);
    }
    default:
      break;
  }
  if (digitValue(e, 8) < 0) return e;  // \\, \", \' and any other: the character itself
  // `e` is already the first octal digit, so up to two more follow: \033 gives 27.
  int value = digitValue(e, 8);
  for (int n = 1; n < 3 && at < text.size() && digitValue(text[at], 8) >= 0; ++n) {
    value = value * 8 + digitValue(text[at++], 8);
  }
  return static_cast<char>(value);
}

// The bytes a quoted key sequence stands for: \C- and \M- (as ESC) before a character,
// and C's escapes with \e for ESC and \d for DEL.
std::string keySequence(std::string_view text) {
  // The two prefixes only set flags, which the next character uses up, so their order does not
  // matter: \C-\M-x and \M-\C-x both give ESC and then 0x18.
  std::string bytes;
  bool meta = false;
  bool ctrl = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    // A prefix with nothing after it is not taken as a modifier; its characters are read one by
    // one as ordinary escapes.
    if (rest.starts_with("\\C-") && rest.size() > 3) {
      ctrl = true;
      at += 3;
      continue;
    }
    if (rest.starts_with("\\M-") && rest.size() > 3) {
      meta = true;
      at += 3;
      continue;
    }
    const char c = escapedCharacter(text, at);
    if (meta) bytes += kEsc;
    bytes += ctrl ? control(c) : c;
    meta = ctrl = false;
  }
  return bytes;
}

// The bytes of a key named as readline names keys: "Control-u", "C-M-x", "Meta-Rubout",
// "ESC"; none for a name that is no key.
std::optional<std::string> namedKey(std::string_view name) {
  // The key follows the last dash, which may be the key itself ("M--").
  const std::size_t dash =
      name.size() > 1 ? name.rfind('-', name.size() - 2) : std::string_view::npos;
  // "Control-u" splits into "Control-" and "u". In "M--" the search for the dash starts before the
  // last character, so the key is "-" and the modifiers "M-".
  const std::string_view key = dash == std::string_view::npos ? name : name.substr(dash + 1);
  const std::string_view modifiers = name.substr(0, name.size() - key.size());
  struct Named {
    std::string_view name;
    char byte;
  };
  constexpr Named kNamed[] = {
      {"DEL", kDel},     {"ESC", kEsc}, {"ESCAPE", kEsc}, {"LFD", '\n'},
      {"NEWLINE", '\n'}, {"RET", '\r'}, {"RETURN", '\r'}, {"RUBOUT", kDel},
      {"SPACE", ' '},    {"SPC", ' '},  {"TAB", '\t'},
  };
  // The name must not be empty, which `bind` sees to; the split above then leaves at least one
  // character in the key.
  char byte = key.front();
  if (key.size() > 1) {
    const auto* named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                     [&](const Named& n) { return same(n.name, key); });
    if (named == std::end(kNamed)) return std::nullopt;
    byte = named->byte;
  }
  if ((byte & 0x80) != 0) return std::nullopt;  // a character of more than one byte
  const auto has = [&](std::string_view prefix) {
    // The prefix may stand anywhere among the modifiers, so "C-M-" and "M-C-" mean the same.
    for (std::size_t at = 0; at + prefix.size() <= modifiers.size(); ++at) {
      if (same(modifiers.substr(at, prefix.size()), prefix)) return true;
    }
    return false;
  };
  std::string bytes;
  if (has("M-") || has("Meta-")) bytes += kEsc;
  bytes += has("C-") || has("Control-") || has("Ctrl-") ? control(byte) : byte;
  return bytes;
}

// The keys `bytes` are, as the editor reads them from a terminal; none where they are no
// whole keys a binding can name.
std::optional<std::vector<Stroke>> strokesOf(std::string_view bytes) {
  // The bytes go through the same kind of decoder as terminal input, so that a binding is made of
  // the same strokes that the typed keys produce.
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed(bytes, keys);
  // A sequence ending in ESC may still be waiting for more; expiring it settles the key as it
  // stands.
  if (decoder.Waiting()) decoder.Expire(keys);
  if (keys.empty() || decoder.Waiting()) return std::nullopt;
  std::vector<Stroke> strokes;
  for (const Key& key : keys) {
    if (key.pasted || key.kind == Key::Kind::kCursorReport) return std::nullopt;
    strokes.push_back(Stroke::Of(key));
  }
  return strokes;
}

}  // namespace

InputrcReader::InputrcReader(const InputrcEnvironment& environment, Settings& settings)
    : environment_(environment), settings_(settings) {
  if (settings_.editing_mode == EditingMode::kVi) keymap_ = Keymap::Id::kViInsert;
}

// Returns whether the file was read and applied, not whether its lines were understood. Each
// failure returns before Apply, so a false result leaves the settings untouched.
bool InputrcReader::ReadFile(std::string_view path) {
  // Two separate limits: how many files are read in all, and how deeply includes may nest.
  if (files_ >= kMostFiles || within_.size() >= static_cast<std::size_t>(kDeepestInclude)) {
    return false;
  }
  const std::string name = expandHome(path);
  struct stat status {};
  // Only a regular file is opened: a device or a FIFO is never touched.
  if (name.empty() || ::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  const UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  // Checked again on the open descriptor, because the path may have come to name something else
  // since stat. O_NONBLOCK keeps the open from hanging should that be a FIFO.
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > static_cast<off_t>(kLargestFile)) {
    return false;
  }
  const std::pair<dev_t, ino_t> identity(status.st_dev, status.st_ino);
  // Device and inode identify the file whatever its path, so a file that includes itself through a
  // symlink is refused. within_ holds just the files now being read, so including one twice in a
  // row is allowed.
  if (std::find(within_.begin(), within_.end(), identity) != within_.end()) return false;

  // The buffer has one byte more than the limit, so a file that outgrew it shows up as too large
  // and not as cut short.
  std::string text(kLargestFile + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > kLargestFile) return false;  // grew while read
  text.resize(size);

  ++files_;
  within_.push_back(identity);
  const std::size_t open_conditions = conditions_.size();
  Apply(text);
  conditions_.resize(open_conditions);  // a file's `$if` ends with it
  within_.pop_back();
  return true;
}

void InputrcReader::Apply(std::string_view text) {
  while (!text.empty()) {
    // A last line without a newline ends at the end of the text, and both uses of min keep the
    // positions inside it.
    const std::size_t end = std::min(text.find('\n'), text.size());
    line(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

void InputrcReader::line(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.front() == '#') return;
  // Directives are handled before the test for skipping, since $else and $endif must be seen
  // inside a skipped block.
  if (text.front() == '$') return directive(text.substr(1));
  if (!conditions_.empty() && conditions_.back().skipping) return;
  std::string_view rest = text;
  if (same(firstWord(rest), "set")) {
    const std::string_view name = firstWord(rest);
    return set(name, rest);
  }
  // `bind` gets the whole line and not `rest`, because a quoted key sequence may contain blanks.
  bind(text);
}

void InputrcReader::directive(std::string_view text) {
  const std::string_view name = firstWord(text);
  const bool skipping = !conditions_.empty() && conditions_.back().skipping;
  if (same(name, "if")) {
    // Each $if remembers whether it was opened inside a skipped block. There `skipping` starts
    // true and $else leaves it so, which keeps an inner $else from switching lines back on.
    conditions_.push_back({.skipping = skipping || !holds(text), .outer_skipping = skipping});
  } else if (same(name, "else")) {
    if (!conditions_.empty() && !conditions_.back().outer_skipping) {
      conditions_.back().skipping = !conditions_.back().skipping;
    }
  } else if (same(name, "endif")) {
    if (!conditions_.empty()) conditions_.pop_back();
  } else if (same(name, "include") && !skipping) {
    // The result is ignored: an include that cannot be read is passed over.
    ReadFile(text);
  }
}

bool InputrcReader::holds(std::string_view condition) const {
  const std::string_view test = firstWord(condition);
  if (begins(test, "term=")) {
    const std::string_view wanted = test.substr(5);
    const std::string_view term = environment_.term;
    // The terminal's name matches in full or up to its first dash, so term=xterm holds for
    // xterm-256color.
    return !wanted.empty() && (same(wanted, term) || same(wanted, term.substr(0, term.find('-'))));
  }
  if (begins(test, "mode=")) {
    const std::string_view mode = test.substr(5);
    // Tests the mode as set so far, so an editing-mode line earlier in the file affects this one.
    return settings_.editing_mode == EditingMode::kVi ? same(mode, "vi") : same(mode, "emacs");
  }
  return false;  // another program's name, readline's version, a variable's value
}

void InputrcReader::set(std::string_view name, std::string_view value) {
  value = trim(value);
  if (same(name, "editing-mode")) {
    // Changing the mode also switches the keymap that later bindings go to, and drops a prefix
    // left by an earlier keymap line.
    if (begins(value, "vi")) {
      settings_.editing_mode = EditingMode::kVi;
      keymap_ = Keymap::Id::kViInsert;
      prefix_.clear();
    } else if (begins(value, "emacs")) {
      settings_.editing_mode = EditingMode::kEmacs;
      keymap_ = Keymap::Id::kEmacs;
      prefix_.clear();
    }
  } else if (same(name, "bell-style")) {
    // An unknown value matches none of these and leaves the bell as it was.
    if (same(value, "none") || same(value, "off")) settings_.bell_style = BellStyle::kNone;
    if (same(value, "audible") || same(value, "on")) settings_.bell_style = BellStyle::kAudible;
    if (same(value, "visible")) settings_.bell_style = BellStyle::kVisible;
  } else if (same(name, "completion-ignore-case")) {
    settings_.completion_ignore_case = truth(value);
  } else if (same(name, "show-all-if-ambiguous")) {
    settings_.show_all_if_ambiguous = truth(value);
  } else if (same(name, "keyseq-timeout")) {
    const long long ms = leadingNumber(value);
    // None, or not above zero: a key begun waits for the next key, however long.
    settings_.keyseq_timeout_ms = ms > 0 ? std::optional<int>(static_cast<int>(ms)) : std::nullopt;
  } else if (same(name, "keymap")) {
    struct Named {
      std::string_view name;
      Keymap::Id id;
      std::string_view prefix;
    };
    // emacs-meta and emacs-ctlx are no keymaps of their own here but the emacs one behind a first
    // key: after choosing emacs-ctlx, a binding for "u" is stored as Ctrl-X and then u.
    constexpr Named kKeymaps[] = {
        {"emacs", Keymap::Id::kEmacs, ""},          {"emacs-standard", Keymap::Id::kEmacs, ""},
        {"emacs-meta", Keymap::Id::kEmacs, "\x1b"}, {"emacs-ctlx", Keymap::Id::kEmacs, "\x18"},
        {"vi", Keymap::Id::kViCommand, ""},         {"vi-move", Keymap::Id::kViCommand, ""},
        {"vi-command", Keymap::Id::kViCommand, ""}, {"vi-insert", Keymap::Id::kViInsert, ""},
    };
    const std::string_view wanted = firstWord(value);
    for (const Named& keymap : kKeymaps) {
      if (same(keymap.name, wanted)) {
        keymap_ = keymap.id;
        prefix_ = keymap.prefix;
      }
    }
  }
}

// Reads a line of the form key: command, where the key is a quoted sequence or a name. Both forms
// are turned into bytes first and then share the rest of the way.
void InputrcReader::bind(std::string_view text) {
  std::optional<std::string> bytes;
  std::size_t colon = 0;
  if (text.front() == '"') {
    std::size_t end = 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    // The scan steps over two characters at a backslash, so \" does not close the sequence. A
    // backslash at the very end can carry it past the size, hence the >=.
    if (end >= text.size()) return;  // no closing quote
    bytes = keySequence(text.substr(1, end - 1));
    colon = end + 1;
    while (colon < text.size() && blank(text[colon])) ++colon;
    if (colon >= text.size() || text[colon] != ':') return;
  } else {
    colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    const std::string_view name = text.substr(0, colon);
    // An unquoted name with a blank in it is no key name, and the line is dropped.
    if (std::any_of(name.begin(), name.end(), blank)) return;
    bytes = namedKey(name);
  }
  std::string_view rest = text.substr(colon + 1);
  const std::string_view function = firstWord(rest);
  // A macro (quoted text to type) or a command the editor has not: skipped.
  if (!bytes || function.empty() || function.front() == '"' || function.front() == '\'') return;
  const std::optional<Command> command = CommandNamed(function);
  const std::optional<std::vector<Stroke>> strokes = strokesOf(prefix_ + *bytes);
  // Nothing is bound unless both the command is known and the prefix with the key makes whole
  // strokes.
  if (command && strokes) settings_.keymaps[keymap_].Bind(*strokes, *command);
}

// Expands "~" and "~/..." alone. Other ~ forms, or a missing home, give an empty path, which
// ReadFile refuses.
std::string InputrcReader::expandHome(std::string_view path) const {
  if (!path.starts_with('~')) return std::string(path);
  if (environment_.home.empty() || (path.size() > 1 && path[1] != '/')) return {};  // ~user
  return std::string(environment_.home) + std::string(path.substr(1));
}

// A file named by the environment is the only one tried, even if it cannot be read. Otherwise the
// system's file serves when the one in the home directory fails.
Settings ReadInputrc(const InputrcEnvironment& environment) {
  Settings settings;
  if (!environment.inputrc.empty()) {
    InputrcReader(environment, settings).ReadFile(environment.inputrc);
  } else if (!InputrcReader(environment, settings).ReadFile("~/.inputrc")) {
    InputrcReader(environment, settings).ReadFile("/etc/inputrc");
  }
  return settings;
}

}  // namespace cli::lineedit
