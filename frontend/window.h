#pragma once
// The machine's screen in an SDL2 window, in real time.
//
// The program runs on its own thread; after every retrace the machine thread composes the
// screen and, when it changed, hands it over and wakes the main thread, which owns the window
// and otherwise sleeps in the event loop. Host keys reach the machine as PC-9801 keys. Closing
// the window presses a key (ESC); a second close, SIGINT or SIGTERM quits at once. The window
// closes when the program ends.
#include <string>

#include "frontend/quit_signals.h"  // the exit statuses of a quit
#include "frontend/session.h"

namespace kx98 {

struct WindowOptions {
  int scale = 2;
  bool aspect = false;  // 640 x 480 shape: the original monitor's 4:3
  bool stats = false;   // figures of the run on standard error at the end
  std::string title = "kx98";
};

// False exactly where run_in_window could not open its window (the same steps, with a
// hidden window); nothing has run then.
bool window_available();

// Runs the session's program in a window (the machine must run in real time) and returns its
// exit status. Throws Failure when the window cannot be opened.
int run_in_window(Session& session, const WindowOptions& options);

}  // namespace kx98
