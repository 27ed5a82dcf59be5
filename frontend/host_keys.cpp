#include "frontend/host_keys.h"

namespace kx98 {

namespace {

namespace k = pc98::keys;
using k::Key;

struct HostKey {
  SDL_Keycode sym;
  Key key;
};

// Keys whose PC-9801 key does not depend on Shift or Ctrl: the named keys, and the signs of
// the main block where the PC-9801 keyboard has the same sign unshifted.
constexpr HostKey kFixed[] = {
    {SDLK_ESCAPE, k::kEsc},
    {SDLK_BACKSPACE, k::kBackspace},
    {SDLK_TAB, k::kTab},
    {SDLK_RETURN, k::kReturn},
    {SDLK_KP_ENTER, k::kReturn},
    {SDLK_SPACE, k::kSpace},
    {SDLK_PAGEDOWN, k::kRollUp},
    {SDLK_PAGEUP, k::kRollDown},
    {SDLK_INSERT, k::kIns},
    {SDLK_DELETE, k::kDel},
    {SDLK_UP, k::kUp},
    {SDLK_LEFT, k::kLeft},
    {SDLK_RIGHT, k::kRight},
    {SDLK_DOWN, k::kDown},
    {SDLK_END, k::kHelp},
    {SDLK_PAUSE, k::kStop},
    {SDLK_PRINTSCREEN, k::kCopy},
    {SDLK_MINUS, {0x0B, '-'}},
    {SDLK_CARET, {0x0C, '^'}},
    {SDLK_BACKSLASH, {0x0D, '\\'}},
    {SDLK_AT, {0x1A, '@'}},
    {SDLK_LEFTBRACKET, {0x1B, '['}},
    {SDLK_SEMICOLON, {0x26, ';'}},
    {SDLK_COLON, {0x27, ':'}},
    {SDLK_RIGHTBRACKET, {0x28, ']'}},
    {SDLK_COMMA, {0x30, ','}},
    {SDLK_PERIOD, {0x31, '.'}},
    {SDLK_SLASH, {0x32, '/'}},
    {SDLK_UNDERSCORE, {0x33, '_'}},
};

Key letter_key(SDL_Keycode sym, bool shift, bool ctrl) {
  const char c = static_cast<char>('a' + (sym - SDLK_a));
  Key key = k::letter(c);
  if (ctrl) {
    key.code = static_cast<uint8_t>(c & 0x1F);
  } else if (shift) {
    key.code = static_cast<uint8_t>(c - 'a' + 'A');
  }
  return key;
}

// f.1-f.10 on F1-F10, VF1-VF5 on F11-F15, each with Shift and Ctrl.
std::optional<Key> function_key(SDL_Keycode sym, bool shift, bool ctrl) {
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    const int n = static_cast<int>(sym - SDLK_F1) + 1;
    return ctrl ? k::ctrl_f(n) : shift ? k::shift_f(n) : k::f(n);
  }
  // F11 and F12 lie apart from F13-F15 among SDL's key codes.
  const int vf = sym == SDLK_F11                      ? 1
                 : sym == SDLK_F12                    ? 2
                 : sym >= SDLK_F13 && sym <= SDLK_F15 ? 3 + static_cast<int>(sym - SDLK_F13)
                                                      : 0;
  if (vf == 0) return std::nullopt;
  Key key = k::vf(vf);
  if (ctrl) {
    key.scan = static_cast<uint8_t>(key.scan + 0x80);
  } else if (shift) {
    key.scan = static_cast<uint8_t>(key.scan + 0x70);
  }
  return key;
}

}  // namespace

std::optional<Key> pc98_key(SDL_Keycode sym, uint16_t mod) {
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  if (sym >= SDLK_a && sym <= SDLK_z) return letter_key(sym, shift, ctrl);
  if (sym >= SDLK_0 && sym <= SDLK_9) return k::digit(static_cast<int>(sym - SDLK_0));
  if (const auto key = function_key(sym, shift, ctrl)) return key;
  if (sym == SDLK_HOME) return shift ? k::kClr : k::kHome;
  for (const HostKey& h : kFixed)
    if (h.sym == sym) return h.key;
  return std::nullopt;
}

}  // namespace kx98
