#pragma once
// libwayland-client's own messages. SDL tries one display server after another as its video
// starts, and Wayland's library prints to standard error, unprefixed, why it found none
// ("error: XDG_RUNTIME_DIR is invalid or not set in the environment."), just ahead of kx98's
// own "no display". While SDL starts, such lines are held back here; once it has a window,
// whatever the library says goes to standard error under kx98's name.
#include <string>
#include <vector>

namespace kx98 {

// Holds the library's messages from now on (when it is there at all: SDL loads it as it
// loads the window code's other libraries).
void hold_wayland_log();

// Ends the holding: returns the lines held, and from now on prints each new one as
// "PREFIXwayland: LINE".
std::vector<std::string> release_wayland_log(const std::string& prefix);

}  // namespace kx98
