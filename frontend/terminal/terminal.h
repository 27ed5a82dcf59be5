#pragma once
// The machine's screen on the terminal kx98 runs in, in real time: over SSH, in a console,
// wherever no window opens. The program runs on the machine thread as for the window
// (frontend/player/machine_thread.h); this thread sleeps in poll() on the terminal's keys,
// the machine thread's wakes and the signals, and draws the latest picture with chafa
// (picture.h) whenever the terminal has taken the one before (frame_pacer.h).
//
// Keys reach the machine as PC-9801 keys (key_decoder.h) but for the player's host keys (F12
// and a key); what they did shows on the bottom row for a while. Ctrl-C presses ESC, which
// ends the logo; a second Ctrl-C, SIGINT, SIGTERM, SIGHUP or a lost terminal quits at once.
// Every way out leaves the terminal as it was (tty.h).
#include <optional>
#include <string>

#include "frontend/player/seek_run.h"
#include "frontend/terminal/capabilities.h"

namespace kx98 {

struct TerminalOptions {
  std::optional<PixelMode> mode;  // detected when none
  std::optional<Colors> colors;
  bool aspect = false;               // 640 x 480 shape: the original monitor's 4:3
  bool stats = false;                // figures of the run on standard error at the end
  std::string name = "kx98";         // in front of its messages ("kx98 play")
  std::string screenshot_dir = ".";  // where screenshots go
  int ready_fd = -1;                 // told "ready" once the first picture is out; -1: none
};

// Runs the program of run's session on the terminal (the session as for the window: see
// window_session) and returns its exit status; run.session() is then the last run's. Throws
// Failure when standard input or output is no terminal.
int run_in_terminal(SeekRun& run, const TerminalOptions& options);

// Exit status of a quit by SIGHUP (the terminal went away).
inline constexpr int kHangupStatus = 129;

}  // namespace kx98
