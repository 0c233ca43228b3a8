// Typed bytes at a terminal turned into the keys the line editor acts on.
//
// UTF-8 is decoded one character at a time. A byte that cannot belong to a character
// becomes U+FFFD on its own, so what is sent is what is shown and no neighbour goes with
// it; a character left incomplete by the next byte becomes U+FFFD, and that byte is then
// read afresh. An escape sequence (ESC [ ... final, ESC O x) is handed on whole when the
// editor binds it and dropped whole when it does not, so an unbound key (PgUp, F5, a
// bracketed paste's markers) never types its bytes into the line. ESC before any other
// byte is Alt with that key, handed on as it came.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cli {

class KeyDecoder {
 public:
  explicit KeyDecoder(std::span<const std::string_view> bound_sequences)
      : bound_(bound_sequences) {}

  // Takes one typed byte; appends to `keys` whatever keys it completes.
  void Feed(char byte, std::wstring& keys);

 private:
  void feedCharacter(unsigned char byte, std::wstring& keys);
  void feedSequence(unsigned char byte, std::wstring& keys);
  bool bound(std::string_view sequence) const;

  std::span<const std::string_view> bound_;
  std::string pending_;     // an incomplete character or escape sequence
  std::size_t needed_ = 0;  // the bytes the pending character takes in all
};

}  // namespace cli
