/*
 * Sorts typed bytes into characters and escape sequences, one byte per Feed call. All state
 * between calls is in pending_: when empty, a new key starts; when it begins with ESC,
 * feedSequence takes the byte; otherwise feedCharacter completes a multi-byte character. When a
 * byte breaks off what is pending, pending_ is cleared first and the byte is then fed again as a
 * fresh start.
 */
#include "cmd/cli/key_decoder.h"

#include <algorithm>

#include "internal/common/utf8.h"

namespace cli {
namespace {

constexpr char kEscape = '\x1b';
constexpr wchar_t kReplacement = L'\uFFFD';
constexpr std::size_t kLongestSequence = 32;  // longer is no key: dropped

// The bytes a character takes, from its first byte; 0 when no character starts so.
std::size_t characterSize(unsigned char first) {
  if (first < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, so they are refused here.
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

}  // namespace

void KeyDecoder::Feed(char byte, std::wstring& keys) {
  const auto value = static_cast<unsigned char>(byte);
  if (!pending_.empty() && pending_.front() == kEscape) {
    feedSequence(value, keys);
  } else {
    feedCharacter(value, keys);
  }
}

void KeyDecoder::feedCharacter(unsigned char byte, std::wstring& keys) {
  if (!pending_.empty()) {
    // For 0xD0 then "8" this gives U+FFFD, then "8". The repeated call finds pending_ empty, so it
    // goes no deeper.
    if ((byte & 0xC0) != 0x80) {  // the character was cut short: it alone is bad
      keys += kReplacement;
      pending_.clear();
      feedCharacter(byte, keys);
      return;
    }
    pending_ += static_cast<char>(byte);
    if (pending_.size() < needed_) return;
    const utf8::Rune rune = utf8::DecodeFirst(pending_);
    // The whole group becomes one U+FFFD: ED A0 80 gives one, not three.
    keys += utf8::IsValid(rune) && rune.size == pending_.size()
                ? static_cast<wchar_t>(rune.value)
                : kReplacement;  // an overlong form, a surrogate, past U+10FFFF
    pending_.clear();
    return;
  }
  if (byte == static_cast<unsigned char>(kEscape)) {
    pending_ = kEscape;
    return;
  }
  needed_ = characterSize(byte);
  if (needed_ == 0) {
    keys += kReplacement;
  } else if (needed_ == 1) {
    keys += static_cast<wchar_t>(byte);
  } else {
    pending_ = static_cast<char>(byte);
  }
}

void KeyDecoder::feedSequence(unsigned char byte, std::wstring& keys) {
  // A second ESC also comes here: the first is handed on and the second starts a new sequence.
  if (pending_.size() == 1 && byte != '[' && byte != 'O') {  // Alt with a key
    keys += static_cast<wchar_t>(kEscape);
    pending_.clear();
    Feed(static_cast<char>(byte), keys);
    return;
  }
  const bool control_sequence = pending_.size() > 1 && pending_[1] == '[';
  // After ESC O any byte is final. The size check keeps the "[" of ESC [ from counting as final
  // itself.
  const bool final_byte =
      pending_.size() > 1 && (control_sequence ? byte >= 0x40 && byte <= 0x7E : true);
  const bool parameter = control_sequence && byte >= 0x20 && byte <= 0x3F;
  if (pending_.size() > 1 && !final_byte && !parameter) {  // not a sequence after all
    pending_.clear();
    Feed(static_cast<char>(byte), keys);
    return;
  }
  pending_ += static_cast<char>(byte);
  // Bounds pending_ when no final byte comes.
  if (pending_.size() > kLongestSequence) {
    pending_.clear();
    return;
  }
  if (!final_byte) return;
  if (bound(pending_)) keys.append(pending_.begin(), pending_.end());
  pending_.clear();
}

bool KeyDecoder::bound(std::string_view sequence) const {
  return std::find(bound_.begin(), bound_.end(), sequence) != bound_.end();
}

}  // namespace cli
