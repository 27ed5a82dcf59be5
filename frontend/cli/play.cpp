// kx98 play: the filer's start of the logo in a window or on the terminal, in real time.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "frontend/app/i18n.h"
#include "frontend/app/session.h"
#include "frontend/cli/commands.h"
#include "frontend/cli/pictures_dir.h"
#include "frontend/terminal/terminal.h"
#include "frontend/window/window.h"

namespace kx98 {

namespace {

// The terminal when asked for, or with no display named and standard output a terminal
// (said in a line first, as a window was what play used to open).
bool in_terminal(const PlayOptions& options) {
  if (options.screen != PlayOptions::Screen::automatic)
    return options.screen == PlayOptions::Screen::terminal;
  if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) return false;
  if (isatty(STDOUT_FILENO) == 0 || isatty(STDIN_FILENO) == 0) return false;
  std::fprintf(stderr, "kx98 play: %s\n",
               tr("no display: playing in the terminal (--window for a window)"));
  return true;
}

int play_in_window(SeekRun& run, const PlayOptions& options, const std::string& dir) {
  WindowOptions w;
  w.scale = options.scale;
  w.aspect = options.aspect;
  w.smooth = options.smooth;
  w.fullscreen = options.fullscreen;
  w.stats = options.stats;
  w.screenshot_dir = dir;
  w.ready_fd = options.ready_fd;
  w.title = std::string("kx98 \u2014 ") + tr("opening (Kelmo Filer logo)");
  w.name = "kx98 play";
  return run_in_window(run, w);
}

int play_in_terminal(SeekRun& run, const PlayOptions& options, const std::string& dir) {
  TerminalOptions t;
  if (!options.terminal_mode.empty()) t.mode = pixel_mode_named(options.terminal_mode);
  if (!options.colors.empty()) t.colors = colors_named(options.colors);
  t.aspect = options.aspect;
  t.stats = options.stats;
  t.screenshot_dir = dir;
  t.ready_fd = options.ready_fd;
  t.name = "kx98 play";
  return run_in_terminal(run, t);
}

// What the program prints while the terminal shows the picture is held back until the
// terminal is back as it was.
void copy_out(std::FILE* held) {
  std::rewind(held);
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, held)) > 0) std::fwrite(buf, 1, n, stdout);
}

}  // namespace

int play_command(const PlayOptions& options) {
  const std::string dir =
      options.screenshot_dir == kPicturesWord ? pictures_dir() : options.screenshot_dir;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw Failure{kRuntimeStatus, trf("--screenshot-dir {0}: not a directory", dir)};
  const bool terminal = in_terminal(options);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> held(terminal ? std::tmpfile() : nullptr,
                                                             &std::fclose);
  if (terminal && !held) throw Failure{kRuntimeStatus, tr("cannot make a temporary file")};
  std::FILE* console = terminal ? held.get() : stdout;
  const SeekRun::Maker make = [&options, console] {
    return window_session(options.machine, filer_launch(), console);
  };
  SeekRun run(make(), make);
  const int status =
      terminal ? play_in_terminal(run, options, dir) : play_in_window(run, options, dir);
  // The trace is the last run's, from power-on with the keys of the seeks.
  run.session().finish();
  if (terminal) copy_out(held.get());
  std::fflush(stdout);
  return status;
}

}  // namespace kx98
