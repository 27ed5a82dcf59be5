// kx98 play: the filer's start of the logo in a window, in real time.
#include <cstdio>

#include "frontend/commands.h"
#include "frontend/session.h"
#include "frontend/window.h"

namespace kx98 {

int play_command(const PlayOptions& options) {
  Session session(options.machine, pc98::ClockMode::real_time, filer_launch(), stdout);
  WindowOptions w;
  w.scale = options.scale;
  w.aspect = options.aspect;
  w.stats = options.stats;
  w.title = "kx98 - opening";
  const int status = run_in_window(session, w);
  session.finish();
  std::fflush(stdout);
  return status;
}

}  // namespace kx98
