#include "internal/lineedit/key_decoder.h"

#include <charconv>

#include "internal/common/utf8.h"

namespace cli::lineedit {
namespace {

using Kind = Key::Kind;

constexpr char kEscape = '\x1b';
constexpr std::size_t kLongestSequence = 32;  // longer is no key: dropped
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// The bytes a character takes, from its first byte; 0 when no character starts so.
std::size_t characterSize(unsigned char first) {
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

Key character(char32_t c) { return Key{.kind = Kind::kCharacter, .character = c}; }

// xterm's modifier parameter: 1 + (1 shift, 2 Alt, 4 Ctrl, 8 Meta).
void modify(Key& key, int modifier) {
  const int bits = modifier - 1;
  if (bits <= 0) return;
  key.meta = (bits & (2 | 8)) != 0;
  key.control = (bits & 4) != 0;
}

// The numbers of a sequence's parameters ("1;5" → 1, 5); false if it holds anything else.
bool numbers(std::string_view parameters, std::vector<int>& out) {
  while (!parameters.empty()) {
    const std::size_t end = std::min(parameters.find(';'), parameters.size());
    int value = 0;
    const std::string_view number = parameters.substr(0, end);
    if (!number.empty() &&
        std::from_chars(number.data(), number.data() + number.size(), value).ptr !=
            number.data() + number.size()) {
      return false;
    }
    out.push_back(value);
    parameters.remove_prefix(std::min(end + 1, parameters.size()));
  }
  return true;
}

Kind arrow(char final) {
  switch (final) {
    case 'A':
    case 'a':
      return Kind::kUp;
    case 'B':
    case 'b':
      return Kind::kDown;
    case 'C':
    case 'c':
      return Kind::kRight;
    default:
      return Kind::kLeft;
  }
}

// A key of the VT220's editing keypad, as ESC [ n ~ numbers it (rxvt's 7 and 8 included).
Kind editingKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return Kind::kHome;
    case 4:
    case 8:
      return Kind::kEnd;
    case 3:
      return Kind::kDelete;
    default:
      return Kind::kOther;  // Insert, PgUp, PgDn, F-keys, paste markers
  }
}

// ESC [ parameters final.
Key controlSequence(std::string_view parameters, char final) {
  Key key{.kind = Kind::kOther};
  std::vector<int> values;
  if (!numbers(parameters, values)) return key;
  const int first = values.empty() ? 1 : values[0];
  const int modifier = values.size() > 1 ? values[1] : 1;
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      key.kind = arrow(final);
      modify(key, values.size() == 1 ? first : modifier);  // ESC [ 5 D: older xterms' Ctrl
      break;
    case 'a':  // rxvt: Shift with an arrow
    case 'b':
    case 'c':
    case 'd':
      key.kind = arrow(final);
      break;
    case 'H':
      key.kind = Kind::kHome;
      modify(key, modifier);
      break;
    case 'F':
      key.kind = Kind::kEnd;
      modify(key, modifier);
      break;
    case '~':
      key.kind = editingKey(first);
      modify(key, modifier);
      break;
    case 'R':  // a cursor report, ESC [ row ; column R (or xterm's F3 with a modifier)
      if (values.size() == 2) {
        key.kind = Kind::kCursorReport;
        key.row = values[0];
        key.column = values[1];
      }
      break;
    case '^':  // rxvt: Ctrl, Ctrl and Shift, Shift with an editing key
    case '@':
    case '$':
      key.kind = editingKey(first);
      key.control = final != '$';
      break;
    default:
      break;
  }
  return key;
}

// ESC O parameters final: application mode's cursor keys, and rxvt's Ctrl with an arrow.
Key singleShift(std::string_view parameters, char final) {
  Key key{.kind = Kind::kOther};
  std::vector<int> values;
  if (!numbers(parameters, values)) return key;
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      key.kind = arrow(final);
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      key.kind = arrow(final);
      key.control = true;
      break;
    case 'H':
      key.kind = Kind::kHome;
      break;
    case 'F':
      key.kind = Kind::kEnd;
      break;
    default:
      return key;  // F1 to F4, the keypad
  }
  if (!values.empty()) modify(key, values.back());
  return key;
}

}  // namespace

KeyDecoder::Parse KeyDecoder::characterAt(std::string_view bytes, bool complete, Key& key,
                                          std::size_t& used) {
  const std::size_t size = characterSize(static_cast<unsigned char>(bytes[0]));
  key = character(utf8::kReplacement);
  used = 1;
  if (size == 0) return Parse::kKey;
  for (std::size_t i = 1; i < std::min(size, bytes.size()); ++i) {
    if (!continuation(bytes[i])) {  // cut short: it alone is bad, the byte is read afresh
      used = i;
      return Parse::kKey;
    }
  }
  if (bytes.size() < size) {
    used = bytes.size();
    return complete ? Parse::kKey : Parse::kMore;
  }
  const utf8::Rune rune = utf8::DecodeFirst(bytes.substr(0, size));
  used = size;  // an overlong form, a surrogate, past U+10FFFF: one U+FFFD
  if (utf8::IsValid(rune)) key.character = rune.value;
  return Parse::kKey;
}

KeyDecoder::Parse KeyDecoder::sequenceAt(std::string_view bytes, bool complete, Key& key,
                                         std::size_t& used) {
  const char introducer = bytes[1];
  if (bytes.size() == 2) {  // ESC [ or ESC O alone: Meta with the bracket or the letter
    key = character(static_cast<unsigned char>(introducer));
    key.meta = true;
    used = 2;
    return complete ? Parse::kKey : Parse::kMore;
  }
  if (introducer == '[' && bytes[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A
    key = Key{.kind = Kind::kOther};
    used = std::min<std::size_t>(4, bytes.size());
    if (bytes.size() < 4) return complete ? Parse::kDrop : Parse::kMore;
    return Parse::kKey;
  }
  // Parameters (and intermediates) up to the final byte; rxvt's '$' is a final byte.
  const auto parameter = [&](char byte) {
    return introducer == '[' ? byte >= 0x20 && byte <= 0x3F && byte != '$'
                             : (byte >= '0' && byte <= '9') || byte == ';';
  };
  std::size_t end = 2;
  while (end < bytes.size() && end < kLongestSequence && parameter(bytes[end])) ++end;
  used = end;
  if (end == kLongestSequence) return Parse::kDrop;
  if (end == bytes.size()) return complete ? Parse::kDrop : Parse::kMore;
  const char final = bytes[end];
  if (!((final >= 0x40 && final <= 0x7E) || (introducer == '[' && final == '$'))) {
    return Parse::kDrop;  // not a sequence after all: what follows is read afresh
  }
  used = end + 1;
  const std::string_view parameters = bytes.substr(2, end - 2);
  key = introducer == '[' ? controlSequence(parameters, final) : singleShift(parameters, final);
  return Parse::kKey;
}

void KeyDecoder::Feed(std::string_view typed, std::vector<Key>& keys) {
  for (const char byte : typed) {
    if (pending_.empty() && static_cast<unsigned char>(byte) < 0x80 && byte != kEscape) {
      keys.push_back(character(static_cast<unsigned char>(byte)));
      keys.back().bytes = byte;
      keys.back().pasted = pasting_;
      continue;
    }
    pending_ += byte;
    drain(false, keys);
  }
}

void KeyDecoder::Expire(std::vector<Key>& keys) { drain(true, keys); }

void KeyDecoder::drain(bool complete, std::vector<Key>& keys) {
  while (!pending_.empty()) {
    Key key;
    std::size_t used = 0;
    const Parse parsed =
        pasting_ ? parsePasted(pending_, key, used) : parse(pending_, complete, key, used);
    if (parsed == Parse::kMore) return;
    if (parsed == Parse::kKey && !pasting_ && !key.meta && pending_.starts_with(kPasteStart)) {
      pasting_ = true;
    } else if (parsed == Parse::kKey) {
      key.bytes = pending_.substr(0, used);
      keys.push_back(std::move(key));
    }
    pending_.erase(0, used);
  }
}

KeyDecoder::Parse KeyDecoder::parse(std::string_view bytes, bool complete, Key& key,
                                    std::size_t& used) {
  if (bytes[0] != kEscape) return characterAt(bytes, complete, key, used);
  if (bytes.size() == 1) {
    key = character(static_cast<unsigned char>(kEscape));
    used = 1;
    return complete ? Parse::kKey : Parse::kMore;
  }
  const auto introduces = [&](std::size_t at) {
    return bytes.size() > at && (bytes[at] == '[' || bytes[at] == 'O');
  };
  Parse parsed = Parse::kKey;
  if (introduces(1)) return sequenceAt(bytes, complete, key, used);
  if (bytes[1] != kEscape) {  // Meta with the character that follows
    parsed = characterAt(bytes.substr(1), complete, key, used);
  } else if (introduces(2)) {  // Meta with the sequence that follows
    parsed = sequenceAt(bytes.substr(1), complete, key, used);
  } else {  // Meta with Escape; whatever follows is read afresh
    key = character(static_cast<unsigned char>(kEscape));
    used = 1;
    if (bytes.size() == 2 && !complete) parsed = Parse::kMore;
  }
  key.meta = true;
  used += 1;
  return parsed;
}

KeyDecoder::Parse KeyDecoder::parsePasted(std::string_view bytes, Key& key, std::size_t& used) {
  if (bytes[0] == kEscape) {
    const std::size_t compared = std::min(bytes.size(), kPasteEnd.size());
    if (bytes.substr(0, compared) == kPasteEnd.substr(0, compared)) {
      if (compared < kPasteEnd.size()) return Parse::kMore;  // however long it takes
      used = kPasteEnd.size();
      pasting_ = false;
      return Parse::kDrop;
    }
    key = character(static_cast<unsigned char>(kEscape));
    used = 1;
  } else if (characterAt(bytes, false, key, used) == Parse::kMore) {
    return Parse::kMore;
  }
  key.pasted = true;
  return Parse::kKey;
}

}  // namespace cli::lineedit
