/*
 * Turns an SDL scancode and the modifiers held into a PC-9801 key: a scan code and the character
 * that goes with it. pc98_key tries the regular groups first (letters, digits, function keys),
 * whose results are calculated, then Shift+Home, and last a table of keys in fixed places.
 * key_places gives out the same table without its characters, so a listing made from it agrees
 * with the scan codes the lookup uses. Nothing is remembered between presses.
 */
#include "frontend/window/host_keys.h"

#include <vector>

namespace kx98 {

namespace {

namespace k = pc98::keys;
using k::Key;

// Keys in fixed places: key code, unshifted and shifted character (0: none).
struct Placed {
  KeyPlace place;
  uint8_t code, shifted;
};

// The lookup takes the first line with a matching scancode, so a scancode may stand here only
// once. A scan code may repeat: Escape and the key left of 1 both give 0x00, Return and keypad
// Enter both 0x1C.
constexpr Placed kPlaced[] = {
    {{SDL_SCANCODE_ESCAPE, "Escape", "ESC", 0x00}, 0x1B, 0x1B},
    {{SDL_SCANCODE_GRAVE, "` (left of 1)", "ESC", 0x00}, 0x1B, 0x1B},
    {{SDL_SCANCODE_MINUS, "-", "-", 0x0B}, '-', '='},
    {{SDL_SCANCODE_EQUALS, "= (JIS ^)", "^", 0x0C}, '^', '`'},
    {{SDL_SCANCODE_INTERNATIONAL3, "JIS yen", "\\ (yen)", 0x0D}, '\\', '|'},
    {{SDL_SCANCODE_BACKSPACE, "Backspace", "BS", 0x0E}, 0x08, 0x08},
    {{SDL_SCANCODE_TAB, "Tab", "TAB", 0x0F}, 0x09, 0x09},
    {{SDL_SCANCODE_LEFTBRACKET, "[ (JIS @)", "@", 0x1A}, '@', '~'},
    {{SDL_SCANCODE_RIGHTBRACKET, "] (JIS [)", "[", 0x1B}, '[', '{'},
    {{SDL_SCANCODE_RETURN, "Return", "RETURN", 0x1C}, 0x0D, 0x0D},
    {{SDL_SCANCODE_SEMICOLON, ";", ";", 0x26}, ';', '+'},
    {{SDL_SCANCODE_APOSTROPHE, "' (JIS :)", ":", 0x27}, ':', '*'},
    {{SDL_SCANCODE_BACKSLASH, "\\ (JIS ])", "]", 0x28}, ']', '}'},
    {{SDL_SCANCODE_NONUSHASH, "ISO # (JIS ])", "]", 0x28}, ']', '}'},
    {{SDL_SCANCODE_COMMA, ",", ",", 0x30}, ',', '<'},
    {{SDL_SCANCODE_PERIOD, ".", ".", 0x31}, '.', '>'},
    {{SDL_SCANCODE_SLASH, "/", "/", 0x32}, '/', '?'},
    {{SDL_SCANCODE_INTERNATIONAL1, "JIS _ (ro)", "_", 0x33}, '_', '_'},
    {{SDL_SCANCODE_NONUSBACKSLASH, "ISO \\ (left of Z)", "_", 0x33}, '_', '_'},
    {{SDL_SCANCODE_SPACE, "Space", "SPACE", 0x34}, ' ', ' '},
    {{SDL_SCANCODE_INTERNATIONAL4, "Henkan", "XFER", 0x35}, 0, 0},
    {{SDL_SCANCODE_PAGEDOWN, "Page Down", "ROLL UP", 0x36}, 0, 0},
    {{SDL_SCANCODE_PAGEUP, "Page Up", "ROLL DOWN", 0x37}, 0, 0},
    {{SDL_SCANCODE_INSERT, "Insert", "INS", 0x38}, 0, 0},
    {{SDL_SCANCODE_DELETE, "Delete", "DEL", 0x39}, 0x7F, 0x7F},
    {{SDL_SCANCODE_UP, "Up", "up", 0x3A}, 0x0B, 0x0B},
    {{SDL_SCANCODE_LEFT, "Left", "left", 0x3B}, 0x08, 0x08},
    {{SDL_SCANCODE_RIGHT, "Right", "right", 0x3C}, 0x0C, 0x0C},
    {{SDL_SCANCODE_DOWN, "Down", "down", 0x3D}, 0x0A, 0x0A},
    {{SDL_SCANCODE_HOME, "Home", "HOME/CLR", 0x3E}, 0x1E, 0x1A},
    {{SDL_SCANCODE_END, "End", "HELP", 0x3F}, 0, 0},
    {{SDL_SCANCODE_KP_MINUS, "keypad -", "keypad -", 0x40}, '-', '-'},
    {{SDL_SCANCODE_KP_DIVIDE, "keypad /", "keypad /", 0x41}, '/', '/'},
    {{SDL_SCANCODE_KP_7, "keypad 7", "keypad 7", 0x42}, '7', '7'},
    {{SDL_SCANCODE_KP_8, "keypad 8", "keypad 8", 0x43}, '8', '8'},
    {{SDL_SCANCODE_KP_9, "keypad 9", "keypad 9", 0x44}, '9', '9'},
    {{SDL_SCANCODE_KP_MULTIPLY, "keypad *", "keypad *", 0x45}, '*', '*'},
    {{SDL_SCANCODE_KP_4, "keypad 4", "keypad 4", 0x46}, '4', '4'},
    {{SDL_SCANCODE_KP_5, "keypad 5", "keypad 5", 0x47}, '5', '5'},
    {{SDL_SCANCODE_KP_6, "keypad 6", "keypad 6", 0x48}, '6', '6'},
    {{SDL_SCANCODE_KP_PLUS, "keypad +", "keypad +", 0x49}, '+', '+'},
    {{SDL_SCANCODE_KP_1, "keypad 1", "keypad 1", 0x4A}, '1', '1'},
    {{SDL_SCANCODE_KP_2, "keypad 2", "keypad 2", 0x4B}, '2', '2'},
    {{SDL_SCANCODE_KP_3, "keypad 3", "keypad 3", 0x4C}, '3', '3'},
    {{SDL_SCANCODE_KP_EQUALS, "keypad =", "keypad =", 0x4D}, '=', '='},
    {{SDL_SCANCODE_KP_0, "keypad 0", "keypad 0", 0x4E}, '0', '0'},
    {{SDL_SCANCODE_KP_COMMA, "keypad ,", "keypad ,", 0x4F}, ',', ','},
    {{SDL_SCANCODE_KP_PERIOD, "keypad .", "keypad .", 0x50}, '.', '.'},
    // The PC-9801's keypad has no enter key of its own: RETURN serves both.
    {{SDL_SCANCODE_KP_ENTER, "keypad Enter", "RETURN", 0x1C}, 0x0D, 0x0D},
    {{SDL_SCANCODE_INTERNATIONAL5, "Muhenkan", "NFER", 0x51}, 0, 0},
    {{SDL_SCANCODE_PAUSE, "Pause", "STOP", 0x60}, 0, 0},
    {{SDL_SCANCODE_PRINTSCREEN, "Print Screen", "COPY", 0x61}, 0, 0},
};

// The shifted characters of the digit row 1-9 and 0, as the PC-9801 prints them.
constexpr char kShiftedDigits[] = "!\"#$%&'()";

// i counts from 0 for A to 25 for Z. The scan code stays that of the plain letter; only the
// character changes, and Ctrl wins when Shift is held too.
Key letter_key(int i, bool shift, bool ctrl) {
  const char c = static_cast<char>('a' + i);
  Key key = k::letter(c);
  if (ctrl) {
    // The low five bits of a letter are its control character: 'c' is 0x63, which gives 0x03.
    key.code = static_cast<uint8_t>(c & 0x1F);
  } else if (shift) {
    key.code = static_cast<uint8_t>(c - 'a' + 'A');
  }
  return key;
}

// d is the digit itself, 0 to 9. The string of shifted signs starts at 1, so 2 reads index 1, the
// double quote; 0 has to be caught first, as it would read index -1.
Key digit_key(int d, bool shift) {
  Key key = k::digit(d);
  // 0 gives no character of its own with Shift on the PC-9801.
  if (shift) key.code = d == 0 ? 0 : static_cast<uint8_t>(kShiftedDigits[d - 1]);
  return key;
}

// f.1-f.10 on F1-F10, VF1-VF5 on F11-F15, each with Shift and Ctrl.
std::optional<Key> function_key(SDL_Scancode sc, bool shift, bool ctrl) {
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
    const int n = static_cast<int>(sc - SDL_SCANCODE_F1) + 1;
    // Ctrl goes before Shift here as well, so both together count as Ctrl.
    return ctrl ? k::ctrl_f(n) : shift ? k::shift_f(n) : k::f(n);
  }
  // F11 and F12 lie apart from F13-F15 among SDL's scancodes.
  const int vf = sc == SDL_SCANCODE_F11                             ? 1
                 : sc == SDL_SCANCODE_F12                           ? 2
                 : sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F15 ? 3 + (sc - SDL_SCANCODE_F13)
                                                                    : 0;
  // 0 stands for no VF key; the real numbers run from 1 to 5, F15 giving 3 + 2 = 5.
  if (vf == 0) return std::nullopt;
  Key key = k::vf(vf);
  // Modifiers move the scan code and leave the character alone. With VF2 at 0x53, Shift gives 0xC3
  // and Ctrl 0xD3.
  if (ctrl) {
    key.scan = static_cast<uint8_t>(key.scan + 0x80);
  } else if (shift) {
    key.scan = static_cast<uint8_t>(key.scan + 0x70);
  }
  return key;
}

}  // namespace

// The table's lines carry two more bytes than a KeyPlace, so a span cannot look at them directly.
// The places are copied once, on the first call, into a static vector that is not changed
// afterwards, and the returned span stays valid while the program runs.
std::span<const KeyPlace> key_places() {
  static const std::vector<KeyPlace> places = [] {
    std::vector<KeyPlace> v;
    for (const Placed& p : kPlaced) v.push_back(p.place);
    return v;
  }();
  return places;
}

std::optional<Key> pc98_key(SDL_Scancode sc, uint16_t mod) {
  // Each mask holds the left and the right key's bits, so either one counts.
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  // The digit row below wraps with % 10: SDL's 0 lies nine after its 1, and (9 + 1) % 10 gives
  // digit 0. Ctrl has no effect on digits.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
    return letter_key(static_cast<int>(sc - SDL_SCANCODE_A), shift, ctrl);
  // SDL numbers the digit row 1 to 9, then 0.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0)
    return digit_key((static_cast<int>(sc - SDL_SCANCODE_1) + 1) % 10, shift);
  if (const auto key = function_key(sc, shift, ctrl)) return key;
  // This must come before the table, which would change only the character and keep Home's own
  // scan code.
  if (sc == SDL_SCANCODE_HOME && shift) return k::kClr;
  // Ctrl is ignored for these keys. A character of 0 still makes a key, one known by its scan code
  // alone.
  for (const Placed& p : kPlaced)
    if (p.place.scancode == sc) return Key{p.place.scan, shift ? p.shifted : p.code};
  return std::nullopt;
}

}  // namespace kx98
