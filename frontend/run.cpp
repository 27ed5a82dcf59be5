// kx98 run, play and marker: a program with its arguments, headless or in a window.
#include <cerrno>
#include <cstring>

#include "frontend/commands.h"
#include "frontend/launcher.h"
#include "frontend/session.h"
#include "frontend/window.h"

namespace kx98 {

int run_command(const RunOptions& options) {
  const Program* program = find_program(options.program);
  if (program == nullptr)
    throw UsageError("kx98 run: unknown program '" + options.program + "' (opening or definit)");
  Launch launch{program, {}};
  try {
    launch.args = program_arguments(options.args);
  } catch (const UsageError& e) {
    throw UsageError(std::string("kx98 run: ") + e.what());
  }
  // A window in virtual time would show the run flash past: a window means real time.
  const bool realtime = options.realtime || options.window;
  Session session(options.machine,
                  realtime ? pc98::ClockMode::real_time : pc98::ClockMode::virtual_time, launch,
                  stdout);
  int status = 0;
  if (options.window) {
    WindowOptions w;
    w.scale = options.scale;
    w.aspect = options.aspect;
    w.title = std::string("kx98 - ") + program->name;
    status = run_in_window(session, w);
  } else {
    status = session.run();
  }
  session.finish();
  std::fflush(stdout);
  return status;
}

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

int marker_command(const MarkerOptions& options, std::FILE* out) {
  const std::string m = options.raw ? std::string(launch_marker()) : launch_marker_utf8() + "\n";
  // The marker is the whole output: one that did not arrive is a failure, not a success.
  errno = 0;
  if (std::fwrite(m.data(), 1, m.size(), out) != m.size() || std::fflush(out) != 0)
    throw OutputError(std::string("cannot write standard output: ") +
                      std::strerror(errno != 0 ? errno : EIO));
  return 0;
}

}  // namespace kx98
