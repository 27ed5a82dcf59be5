#pragma once
// The window's own keys, kept apart from the machine's by a host key: F12, then a key (F12 may
// be held or let go before it). F12 twice gives the machine its F12 (VF2); Escape after F12
// does nothing. Alt+Return toggles fullscreen without the host key. Every other key goes to
// the machine.
#include <SDL2/SDL_keyboard.h>

#include <optional>

#include "frontend/player/host_key_help.h"
#include "machine/key_codes.h"

namespace kx98 {

enum class HostCommand {
  fullscreen,  // toggle
  pause,       // toggle
  step,        // one frame more while paused
  screenshot,
  speed_1,     // machine time at the wall clock's pace
  speed_2,     // twice as fast
  speed_half,  // half as fast
  help,        // toggle the overlay
};

// What one key press in the window does.
struct KeyAction {
  std::optional<pc98::keys::Key> key;  // for the machine
  std::optional<HostCommand> command;  // for the window
};

// Follows the host key across key presses.
class KeyRouter {
 public:
  // A key press (not a repeat) with the modifiers held.
  KeyAction press(SDL_Scancode scancode, uint16_t mod);
  // Whether the next key is the window's (F12 came before it).
  bool armed() const { return armed_; }

 private:
  bool armed_ = false;
};

}  // namespace kx98
