#pragma once
// Host keys as the PC-9801 keys in their place: the mapping goes by SDL scancode, the key's
// position on the host keyboard, since the PC-9801's keyboard is a physical layout; the host's
// own layout does not change which PC-9801 key a key is. A JIS keyboard matches key for key;
// on a US one the keys of the same place stand in (= for ^, [ for @, ] for [, \ for ], ' for
// :, ` for ESC).
//
// The main block with the characters its keys give unshifted and with Shift, letters with
// Ctrl too; the numeric keypad with its own key codes; return, space, escape, backspace, tab;
// the editing keys (Insert INS, Delete DEL, Home HOME/CLR, Page Down ROLL UP, Page Up ROLL
// DOWN, End HELP); f.1-f.10 on F1-F10 (with Shift and Ctrl), VF1-VF5 on F11-F15; Pause STOP,
// Print Screen COPY; Henkan XFER, Muhenkan NFER. Shift, Ctrl, CAPS and the like alone give no
// key code on the PC-9801 either.
#include <SDL2/SDL_keyboard.h>

#include <optional>
#include <span>

#include "machine/key_codes.h"

namespace kx98 {

std::optional<pc98::keys::Key> pc98_key(SDL_Scancode scancode, uint16_t mod);

// One line of the mapping's table, for the manual and the tests.
struct KeyPlace {
  SDL_Scancode scancode;
  const char* host;  // the host key's name
  const char* pc98;  // the PC-9801 key's name
  uint8_t scan;      // its key code
};
// The keys in fixed places (not letters, digits or function keys).
std::span<const KeyPlace> key_places();

}  // namespace kx98
