#pragma once
// The player's host keys (frontend/player/host_keys.h) in the window: SDL's scancodes by the
// names the player gives keys, and every other key the machine's, as the PC-9801 key in its
// place (host_keys.h).
#include <SDL2/SDL_keyboard.h>

#include <optional>

#include "frontend/player/host_keys.h"
#include "machine/key_codes.h"

namespace kx98 {

// The player's name of the key at a scancode ("KeyP", "Enter"), or "" for a key the player
// has no use for.
const char* key_code_name(SDL_Scancode scancode);

// What one key press in the window does.
struct WindowKeyAction {
  std::optional<pc98::keys::Key> key;  // for the machine
  std::optional<HostCommand> command;  // for the player or the window
};

// Follows the host key across key presses.
class WindowKeys {
 public:
  // A key press (not a repeat) with the modifiers held.
  WindowKeyAction press(SDL_Scancode scancode, uint16_t mod);
  bool armed() const { return router_.armed(); }

 private:
  KeyRouter router_;
};

}  // namespace kx98
