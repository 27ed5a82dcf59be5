#pragma once
// Host keys as the PC-9801 keys they stand for: letters, digits and signs of the main block,
// return, space, escape, backspace, tab, the editing keys (Insert INS, Delete DEL, Home
// HOME/CLR, Page Down ROLL UP, Page Up ROLL DOWN, End HELP), f.1-f.10 on F1-F10 (with
// Shift and Ctrl), VF1-VF5 on F11-F15, Pause STOP and Print Screen COPY.
#include <SDL2/SDL_keyboard.h>

#include <optional>

#include "machine/key_codes.h"

namespace kx98 {

std::optional<pc98::keys::Key> pc98_key(SDL_Keycode sym, uint16_t mod);

}  // namespace kx98
