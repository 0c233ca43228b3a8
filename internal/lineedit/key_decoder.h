// Typed bytes turned into keys, as the terminals operators use send them: xterm and VTE
// (CSI with modifiers, SS3 in application mode), tmux and screen, rxvt and urxvt (ESC [ 7~,
// ESC O d, ESC ESC [ D), PuTTY, the Linux console (ESC [ 1~, ESC [ [ A) and VT100/VT220.
//
// UTF-8 is decoded one character at a time. A byte that cannot belong to a character
// becomes U+FFFD on its own, so no neighbour goes with it; a character cut short by the
// next byte becomes U+FFFD, and that byte is read afresh. An escape sequence becomes one
// key, the keys the editor does not use (PgUp, F-keys) included, so that none types its
// bytes into the line. ESC before a key is Meta (Alt) with that key, once: ESC ESC is
// Meta with Escape unless a sequence follows (rxvt's Alt-Left, ESC ESC [ D). An ESC that
// nothing follows is the Escape key, once the caller decides that nothing more is coming
// (Expire). Between a bracketed paste's markers (ESC [ 200 ~ and ESC [ 201 ~) every
// character is text, control characters and ESC included, and comes as a pasted key.
//
// Each byte costs a bounded amount of work, whatever came before it: a key is never more
// than a few dozen bytes, and no byte is looked at more than that many times. Pure; one
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli::lineedit {

struct Key {
  enum class Kind : std::uint8_t {
    kCharacter,
    kUp,
    kDown,
    kRight,
    kLeft,
    kHome,
    kEnd,
    kDelete,
    kCursorReport,  // the terminal's answer to ESC [ 6 n: where its cursor stands
    kOther
  };

  Kind kind = Kind::kCharacter;
  char32_t character = 0;  // kCharacter: the character, control characters included
  bool meta = false;       // Alt, or ESC typed before the key
  bool control = false;    // Ctrl held with a terminal key (Ctrl-Left); control characters
                           // come as characters
  bool pasted = false;     // a character of a bracketed paste: text, whatever it is
  int row = 0;             // kCursorReport: the cursor's row and column, from 1
  int column = 0;
  std::string bytes;  // as typed

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // Appends the keys that `typed` completes.
  void Feed(std::string_view typed, std::vector<Key>& keys);
  // Whether a key is begun and waits for its next byte, and silence would end it. Inside a
  // paste nothing is waited for: the paste goes on until its end marker comes.
  bool Waiting() const { return !pending_.empty() && !pasting_; }
  // Nothing more came in time: a lone ESC is the Escape key, ESC and one byte are Meta with
  // it, a character cut short is U+FFFD, a sequence cut short is dropped. Inside a paste,
  // nothing changes.
  void Expire(std::vector<Key>& keys);

 private:
  enum class Parse { kKey, kMore, kDrop };
  // Decodes a key from the start of `bytes` into `key`, setting `used`. Looks at no more
  // than ESC, ESC and a sequence's bytes: no key is longer.
  static Parse parse(std::string_view bytes, bool complete, Key& key, std::size_t& used);
  // The UTF-8 character at the start of `bytes`, which does not start with ESC.
  static Parse characterAt(std::string_view bytes, bool complete, Key& key, std::size_t& used);
  // The escape sequence at the start of `bytes`: ESC, '[' or 'O', and what follows.
  static Parse sequenceAt(std::string_view bytes, bool complete, Key& key, std::size_t& used);
  // Inside a paste: a character, or the paste's end marker (dropped, the paste over).
  Parse parsePasted(std::string_view bytes, Key& key, std::size_t& used);
  void drain(bool complete, std::vector<Key>& keys);

  std::string pending_;  // the bytes of a key begun: never more than a sequence's
  bool pasting_ = false;
};

}  // namespace cli::lineedit
