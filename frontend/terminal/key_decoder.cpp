#include "frontend/terminal/key_decoder.h"

#include <cstring>

namespace kx98 {

namespace {

namespace k = pc98::keys;
using k::Key;

// The PC-9801 keys that give a punctuation character: key code, unshifted and shifted.
struct Punct {
  uint8_t scan;
  char plain, shifted;
};
constexpr Punct kPunct[] = {
    {0x0B, '-', '='}, {0x0C, '^', '`'}, {0x0D, '\\', '|'}, {0x1A, '@', '~'},
    {0x1B, '[', '{'}, {0x26, ';', '+'}, {0x27, ':', '*'},  {0x28, ']', '}'},
    {0x30, ',', '<'}, {0x31, '.', '>'}, {0x32, '/', '?'},  {0x33, '_', '_'},
};

// The shifted characters of the digit row 1-9, as the PC-9801 prints them.
constexpr char kShiftedDigits[] = "!\"#$%&'()";

// Keys with no character: by the final byte of a CSI or SS3 sequence (A-Z), or by the number
// of a "CSI n ~" one.
struct Named {
  const char* code;
  Key key;
};

std::optional<Named> by_final(char f) {
  switch (f) {
    case 'A':
      return Named{"ArrowUp", k::kUp};
    case 'B':
      return Named{"ArrowDown", k::kDown};
    case 'C':
      return Named{"ArrowRight", k::kRight};
    case 'D':
      return Named{"ArrowLeft", k::kLeft};
    case 'H':
      return Named{"Home", k::kHome};
    case 'F':
      return Named{"End", k::kHelp};
    case 'P':
      return Named{"F1", k::f(1)};
    case 'Q':
      return Named{"F2", k::f(2)};
    case 'R':
      return Named{"F3", k::f(3)};
    case 'S':
      return Named{"F4", k::f(4)};
    case 'M':
      return Named{"NumpadEnter", k::kReturn};
    default:
      return std::nullopt;
  }
}

std::optional<Named> by_number(int n) {
  static constexpr const char* kF[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                       "F7", "F8", "F9", "F10", "F11", "F12"};
  // The numbers xterm gives F1-F12 (with gaps where the VT220's keys were).
  static constexpr int kFNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i) {
    if (kFNumbers[i] != n) continue;
    // VF1 and VF2 on F11 and F12, as in the window.
    return Named{kF[i], i < 10 ? k::f(i + 1) : k::vf(i - 9)};
  }
  switch (n) {
    case 1:
    case 7:
      return Named{"Home", k::kHome};
    case 2:
      return Named{"Insert", k::kIns};
    case 3:
      return Named{"Delete", k::kDel};
    case 4:
    case 8:
      return Named{"End", k::kHelp};
    case 5:
      return Named{"PageUp", k::kRollDown};
    case 6:
      return Named{"PageDown", k::kRollUp};
    default:
      return std::nullopt;
  }
}

// xterm's modifier parameter (1 + Shift 1, Alt 2, Ctrl 4) on a function key.
Key modified(Key key, int mod) {
  const int bits = mod > 1 ? mod - 1 : 0;
  const bool shift = (bits & 1) != 0, ctrl = (bits & 4) != 0;
  if (key.scan >= k::kScanF1 && key.scan < k::kScanF1 + 10)
    return ctrl    ? k::ctrl_f(key.scan - k::kScanF1 + 1)
           : shift ? k::shift_f(key.scan - k::kScanF1 + 1)
                   : key;
  if (key.scan >= k::kScanVf1 && key.scan < k::kScanVf1 + 5)
    return Key{static_cast<uint8_t>(key.scan + (ctrl ? 0x80 : shift ? 0x70 : 0)), key.code};
  if (key.scan == k::kHome.scan && shift) return k::kClr;
  return key;
}

TerminalKey named(const Named& n, int mod) {
  const int bits = mod > 1 ? mod - 1 : 0;
  return TerminalKey{n.code, (bits & 2) != 0, modified(n.key, mod), false};
}

TerminalKey letter(char c) {
  const char lower = static_cast<char>(c | 0x20);
  const std::string code = std::string("Key") + static_cast<char>(lower - 'a' + 'A');
  return TerminalKey{code, false, k::letter(c), false};
}

TerminalKey control(char c) {
  // Ctrl and a letter: the letter's key with the control code.
  const char lower = static_cast<char>('a' + (c - 1));
  Key key = k::letter(lower);
  key.code = static_cast<uint8_t>(c);
  const std::string code = std::string("Key") + static_cast<char>(lower - 'a' + 'A');
  return TerminalKey{code, false, key, c == 0x03};
}

// The length of the escape sequence at the start of s (which starts with ESC), 0 while it is
// cut off.
size_t sequence_length(std::string_view s) {
  if (s.size() < 2) return 0;
  if (s[1] == 'O') return s.size() < 3 ? 0 : 3;
  if (s[1] != '[') return 2;  // Alt and a key
  for (size_t i = 2; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
  }
  return 0;
}

std::optional<TerminalKey> decode_csi(std::string_view body, char final) {
  // body: the parameters, "n;mod" or "1;mod" or "".
  int params[2] = {0, 1};
  int at = 0;
  for (const char c : body) {
    if (c == ';') {
      if (++at > 1) break;
      params[at] = 0;
    } else if (c >= '0' && c <= '9') {
      params[at] = params[at] * 10 + (c - '0');
    } else {
      return std::nullopt;  // private sequences, replies: not keys
    }
  }
  if (final == '~') {
    if (const auto n = by_number(params[0])) return named(*n, params[1]);
    return std::nullopt;
  }
  if (const auto n = by_final(final)) return named(*n, params[1]);
  return std::nullopt;
}

std::optional<TerminalKey> decode_sequence(std::string_view seq) {
  if (seq[1] == 'O') {
    if (const auto n = by_final(seq[2])) return named(*n, 1);
    return std::nullopt;
  }
  if (seq[1] == '[') return decode_csi(seq.substr(2, seq.size() - 3), seq.back());
  // ESC and a character: that key with Alt.
  std::optional<TerminalKey> key =
      seq[1] == 0x1B ? TerminalKey{"Escape", false, k::kEsc, false} : character_key(seq[1]);
  if (key) key->alt = true;
  return key;
}

}  // namespace

std::optional<TerminalKey> character_key(char c) {
  if (c >= 'a' && c <= 'z') return letter(c);
  if (c >= 'A' && c <= 'Z') return letter(c);
  if (c >= '0' && c <= '9') {
    const int d = c - '0';
    return TerminalKey{std::string("Digit") + c, false, k::digit(d), false};
  }
  if (const char* at = std::strchr(kShiftedDigits, c); at != nullptr && c != 0) {
    const int d = static_cast<int>(at - kShiftedDigits) + 1;
    Key key = k::digit(d);
    key.code = static_cast<uint8_t>(c);
    return TerminalKey{std::string("Digit") + static_cast<char>('0' + d), false, key, false};
  }
  switch (c) {
    case ' ':
      return TerminalKey{"Space", false, k::kSpace, false};
    case '\r':
    case '\n':
      return TerminalKey{"Enter", false, k::kReturn, false};
    case '\t':
      return TerminalKey{"Tab", false, k::kTab, false};
    case 0x7F:
    case 0x08:
      return TerminalKey{"Backspace", false, k::kBackspace, false};
    case 0x1B:
      return TerminalKey{"Escape", false, k::kEsc, false};
    default:
      break;
  }
  if (c >= 0x01 && c <= 0x1A) return control(c);
  for (const Punct& p : kPunct) {
    if (c == p.plain || c == p.shifted)
      return TerminalKey{"", false, Key{p.scan, static_cast<uint8_t>(c)}, false};
  }
  return std::nullopt;
}

std::vector<TerminalKey> KeyDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<TerminalKey> keys;
  size_t i = 0;
  while (i < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(i);
    if (rest[0] != 0x1B) {
      // Characters past ASCII (UTF-8) are no PC-9801 key: passed over.
      if (const auto key = character_key(rest[0])) keys.push_back(*key);
      ++i;
      continue;
    }
    const size_t n = sequence_length(rest);
    if (n == 0) break;
    if (const auto key = decode_sequence(rest.substr(0, n))) keys.push_back(*key);
    i += n;
  }
  pending_.erase(0, i);
  return keys;
}

std::vector<TerminalKey> KeyDecoder::flush() {
  std::vector<TerminalKey> keys;
  // What is cut off: a lone ESC, or ESC and [ / O (Alt and those keys).
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i] == 0x1B && i + 1 < pending_.size()) {
      if (auto key = character_key(pending_[i + 1])) {
        key->alt = true;
        keys.push_back(*key);
      }
      ++i;
      continue;
    }
    if (const auto key = character_key(pending_[i])) keys.push_back(*key);
  }
  pending_.clear();
  return keys;
}

}  // namespace kx98
