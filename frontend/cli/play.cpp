// kx98 play: the filer's start of the logo in a window, in real time.
#include <sys/stat.h>

#include <cstdio>

#include "frontend/app/i18n.h"
#include "frontend/app/session.h"
#include "frontend/cli/commands.h"
#include "frontend/cli/pictures_dir.h"
#include "frontend/window/window.h"

namespace kx98 {

int play_command(const PlayOptions& options) {
  const std::string dir =
      options.screenshot_dir == kPicturesWord ? pictures_dir() : options.screenshot_dir;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw Failure{kRuntimeStatus, trf("--screenshot-dir {0}: not a directory", dir)};
  const SeekRun::Maker make = [&options] {
    return window_session(options.machine, filer_launch(), stdout);
  };
  SeekRun run(make(), make);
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
  const int status = run_in_window(run, w);
  // The trace is the last run's, from power-on with the keys of the seeks.
  run.session().finish();
  std::fflush(stdout);
  return status;
}

}  // namespace kx98
