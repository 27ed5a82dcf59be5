#pragma once
// Keys from a terminal in raw mode: the bytes it sends (characters, control characters and
// escape sequences) as key presses, each named as the player's host-key table names keys
// (KeyboardEvent.code names: "KeyP", "F12", "ArrowLeft") and with the PC-9801 key it stands
// for. A terminal sends characters, not key places, so the PC-9801 key is the one that gives
// that character on the PC-9801's own keyboard ('@' is the @ key, '=' Shift and -), as a
// user typing it means; the keys with no character (arrows, function and editing keys) are
// those of the window's mapping (frontend/window/host_keys.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/key_codes.h"

namespace kx98 {

struct TerminalKey {
  std::string code;                    // the player's name for it; "" when it has none
  bool alt = false;                    // sent with Alt (ESC first)
  std::optional<pc98::keys::Key> key;  // for the machine
  bool ctrl_c = false;                 // Ctrl-C: the terminal's way to end a program
  bool operator==(const TerminalKey&) const = default;
};

class KeyDecoder {
 public:
  // Takes in bytes read from the terminal and returns the keys they complete. An escape
  // sequence cut off at the end of the bytes waits for the rest.
  std::vector<TerminalKey> feed(std::string_view bytes);
  // No more bytes came for a while: what is waiting is whole (a lone ESC is the Escape key).
  std::vector<TerminalKey> flush();
  bool waiting() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

// The key one character gives (a byte below 0x80), as feed() decodes it.
std::optional<TerminalKey> character_key(char c);

}  // namespace kx98
