#pragma once
// The player's own keys, kept apart from the machine's by a host key: F12, then a key (F12 may
// be held or let go before it). F12 twice gives the machine its F12 (VF2); Escape after F12
// does nothing. Alt+Enter toggles fullscreen without the host key. Every other key goes to
// the machine.
//
// Keys are named as the browser's KeyboardEvent.code names them ("KeyP", "Digit2", "F12"): by
// their place on the keyboard, whatever its layout. The page hands those names in as they are;
// the window names its SDL scancodes so.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kx98 {

enum class HostCommand {
  fullscreen,  // toggle
  pause,       // toggle
  step,        // one frame more while paused
  screenshot,
  speed_1,       // machine time at the host clock's pace
  speed_2,       // twice as fast
  speed_half,    // half as fast
  seek_back,     // one second of machine time back
  seek_forward,  // one second on
  seek_start,    // to the power-on
  help,          // toggle the list of these keys
};

// The command's name where a script sees it ("fullscreen", "speed-2").
const char* command_name(HostCommand command);

// The keys as the help lists them: one line each.
struct HostKeyHelp {
  const char* keys;
  const char* what;
};
std::span<const HostKeyHelp> host_key_help();

// What one key press does.
struct KeyAction {
  bool machine = false;                // the key is the machine's (the screen maps it)
  std::optional<HostCommand> command;  // the player's
};

// Follows the host key across key presses.
class KeyRouter {
 public:
  // A key press (not a repeat) by its code name; alt: an Alt key is held.
  KeyAction press(std::string_view code, bool alt);
  // Whether the next key is the player's (F12 came before it).
  bool armed() const { return armed_; }

 private:
  bool armed_ = false;
};

// The commands (by their names, in HostCommand's order) and the help as JSON, for the page:
// {"commands":["fullscreen",...],"help":[["F12 F, ...","fullscreen on or off"],...]}.
std::string host_keys_json();

}  // namespace kx98
