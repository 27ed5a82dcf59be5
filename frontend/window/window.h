#pragma once
// The machine's screen in an SDL2 window, in real time.
//
// The program runs on its own thread; after every retrace the machine thread composes the
// screen and, when it changed, hands it over and wakes the main thread, which owns the window
// and otherwise sleeps in the event loop. Host keys reach the machine as PC-9801 keys, except
// the window's own behind F12 (host_commands.h): fullscreen, pause, frame step, screenshot,
// speed, seeks and a help box; what they did shows for a moment in a message over the
// picture (messages.h), which no screenshot has. Closing the window presses a key (ESC); a second
// close, SIGINT or SIGTERM quits at once. The window closes when the program ends.
#include <cstdio>
#include <memory>
#include <string>

#include "frontend/app/quit_signals.h"  // the exit statuses of a quit
#include "frontend/app/session.h"
#include "frontend/player/seek_run.h"

namespace kx98 {

struct WindowOptions {
  int scale = 2;
  bool aspect = false;  // 640 x 480 shape: the original monitor's 4:3
  bool smooth = false;  // linear filtering when scaling
  bool fullscreen = false;
  bool stats = false;  // figures of the run on standard error at the end
  std::string title = "kx98";
  std::string name = "kx98";         // in front of its messages ("kx98 play")
  std::string screenshot_dir = ".";  // where screenshots go
  // A file descriptor that gets one line once the first picture is on screen ("ready", and
  // the X11 window id where there is one), then is closed (0-2 are left open); -1: none.
  int ready_fd = -1;
};

// The session of a program for the window: its machine in virtual time, which the player paces
// against the wall clock at every retrace, and without the machine-time limit of a run nobody
// watches.
std::unique_ptr<Session> window_session(MachineOptions options, const Launch& launch,
                                        std::FILE* console_out);

// Runs the program of run's session in a window (a window_session; the seeks start it again
// with the SeekRun's maker) and returns its exit status; run.session() is then the last run's.
// Throws Failure (kRuntimeStatus: a failure at run time) when the window cannot be opened.
int run_in_window(SeekRun& run, const WindowOptions& options);

}  // namespace kx98
