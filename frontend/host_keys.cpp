#include "frontend/host_keys.h"

namespace kx98 {

namespace {

using pc98::keys::Key;

struct Sign {
  SDL_Keycode sym;
  Key key;
};

// Signs of the main block, where the PC-9801 keyboard has the same sign unshifted.
constexpr Sign kSigns[] = {
    {SDLK_MINUS, {0x0B, '-'}},  {SDLK_CARET, {0x0C, '^'}},        {SDLK_BACKSLASH, {0x0D, '\\'}},
    {SDLK_AT, {0x1A, '@'}},     {SDLK_LEFTBRACKET, {0x1B, '['}},  {SDLK_SEMICOLON, {0x26, ';'}},
    {SDLK_COLON, {0x27, ':'}},  {SDLK_RIGHTBRACKET, {0x28, ']'}}, {SDLK_COMMA, {0x30, ','}},
    {SDLK_PERIOD, {0x31, '.'}}, {SDLK_SLASH, {0x32, '/'}},        {SDLK_UNDERSCORE, {0x33, '_'}},
};

}  // namespace

std::optional<Key> pc98_key(SDL_Keycode sym, uint16_t mod) {
  namespace k = pc98::keys;
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  if (sym >= SDLK_a && sym <= SDLK_z) {
    const char c = static_cast<char>('a' + (sym - SDLK_a));
    Key key = k::letter(c);
    if (ctrl) {
      key.code = static_cast<uint8_t>(c & 0x1F);
    } else if (shift) {
      key.code = static_cast<uint8_t>(c - 'a' + 'A');
    }
    return key;
  }
  if (sym >= SDLK_0 && sym <= SDLK_9) return k::digit(static_cast<int>(sym - SDLK_0));
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    const int n = static_cast<int>(sym - SDLK_F1) + 1;
    return ctrl ? k::ctrl_f(n) : shift ? k::shift_f(n) : k::f(n);
  }
  // F11 and F12 lie apart from F13-F15 among SDL's key codes.
  const int vf = sym == SDLK_F11                      ? 1
                 : sym == SDLK_F12                    ? 2
                 : sym >= SDLK_F13 && sym <= SDLK_F15 ? 3 + static_cast<int>(sym - SDLK_F13)
                                                      : 0;
  if (vf != 0) {
    Key key = k::vf(vf);
    if (ctrl) {
      key.scan = static_cast<uint8_t>(key.scan + 0x80);
    } else if (shift) {
      key.scan = static_cast<uint8_t>(key.scan + 0x70);
    }
    return key;
  }
  switch (sym) {
    case SDLK_ESCAPE:
      return k::kEsc;
    case SDLK_BACKSPACE:
      return k::kBackspace;
    case SDLK_TAB:
      return k::kTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return k::kReturn;
    case SDLK_SPACE:
      return k::kSpace;
    case SDLK_PAGEDOWN:
      return k::kRollUp;
    case SDLK_PAGEUP:
      return k::kRollDown;
    case SDLK_INSERT:
      return k::kIns;
    case SDLK_DELETE:
      return k::kDel;
    case SDLK_UP:
      return k::kUp;
    case SDLK_LEFT:
      return k::kLeft;
    case SDLK_RIGHT:
      return k::kRight;
    case SDLK_DOWN:
      return k::kDown;
    case SDLK_HOME:
      return shift ? k::kClr : k::kHome;
    case SDLK_END:
      return k::kHelp;
    case SDLK_PAUSE:
      return k::kStop;
    case SDLK_PRINTSCREEN:
      return k::kCopy;
    default:
      break;
  }
  for (const Sign& s : kSigns)
    if (s.sym == sym) return s.key;
  return std::nullopt;
}

}  // namespace kx98
