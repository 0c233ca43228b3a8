// Typed bytes turned into keys, as the terminals operators use send them: xterm and VTE
// (CSI with modifiers, SS3 in application mode), tmux and screen, rxvt and urxvt (ESC [ 7~,
// ESC O d, ESC ESC [ D), PuTTY, the Linux console (ESC [ 1~, ESC [ [ A) and VT100/VT220.
//
// UTF-8 is decoded one character at a time. A byte that cannot belong to a character
// becomes U+FFFD on its own, so no neighbour goes with it; a character cut short by the
// next byte becomes U+FFFD, and that byte is read afresh. An escape sequence becomes one
// key, the keys the editor does not use (PgUp, F-keys, a bracketed paste's markers)
// included, so that none types its bytes into the line. ESC before a key is Meta (Alt)
// with that key; an ESC that nothing follows is the Escape key, once the caller decides
// that nothing more is coming (Expire). Pure; one thread.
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
    kOther
  };

  Kind kind = Kind::kCharacter;
  char32_t character = 0;  // kCharacter: the character, control characters included
  bool meta = false;       // Alt, or ESC typed before the key
  bool control = false;    // Ctrl held with a terminal key (Ctrl-Left); control characters
                           // come as characters
  std::string bytes;       // as typed

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // Appends the keys that `typed` completes.
  void Feed(std::string_view typed, std::vector<Key>& keys);
  // Whether a key is begun and waits for its next byte.
  bool Waiting() const { return !pending_.empty(); }
  // Nothing more came in time: a lone ESC is the Escape key, ESC and one byte are Meta with
  // it, a character cut short is U+FFFD, a sequence cut short is dropped.
  void Expire(std::vector<Key>& keys);

 private:
  enum class Parse { kKey, kMore, kDrop };
  // Decodes a key from the start of `bytes` into `key`, setting `used`.
  static Parse parse(std::string_view bytes, bool complete, Key& key, std::size_t& used);
  void drain(bool complete, std::vector<Key>& keys);

  std::string pending_;  // the bytes of a key begun
};

}  // namespace cli::lineedit
