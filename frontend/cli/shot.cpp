// kx98 shot: the screen at one machine time of the filer's start of the logo, as a PNG.
#include "frontend/app/output_commits.h"
#include "frontend/app/output_file.h"
#include "frontend/app/session.h"
#include "frontend/app/text_font.h"
#include "frontend/cli/commands.h"
#include "host/png_writer.h"
#include "machine/screen.h"
#include "machine/screen_tracker.h"

namespace kx98 {

int shot_command(const ShotOptions& options) {
  const pc98::Font& font = require_font();
  // Opened before the run, so that an unwritable target is refused before it rather than after.
  OutputFile png;
  png.open_or_stdout(options.out);
  // With the shot on standard output, the program's console output goes to standard error.
  Session session(options.machine, pc98::ClockMode::virtual_time, filer_launch(),
                  options.out == "-" ? stderr : stdout);
  pc98::Machine& m = session.machine();
  // The screen at a time is the one the last retrace up to then (or the power-on) showed: only
  // that retrace is taken in, and the screen composed once at the end, so that a late shot
  // costs no more than an early one.
  pc98::ScreenTracker shot(font);
  shot.observe(m);
  const uint64_t at = options.at_ns;
  m.set_retrace_listener([&](pc98::Machine& machine) {
    if (machine.now_ns() <= at && machine.clock.next_retrace_ns() > at) shot.observe(machine);
  });
  const int status = session.run();
  m.set_retrace_listener(nullptr);
  if (m.now_ns() <= at) {
    // After the program nothing but the retraces runs: the screen after the last one up to
    // the shot is composed once, not at every retrace of what may be hours of machine time.
    session.go_on("the shot", [&] {
      while (m.clock.next_retrace_ns() <= at) m.wait_retrace();
    });
    shot.observe(m);
  }
  shot.compose();

  // Both complete before either is put in place: the trace, then the shot.
  OutputCommits commits;
  session.finish_into(commits);
  std::string error;
  if (!host::write_png(
          host::RgbImage{shot.screen().pixels, pc98::Screen::kWidth, pc98::Screen::kHeight},
          png.stream(), png.path(), &error))
    throw Failure{kRuntimeStatus, error};
  commits.add(png);
  commits.commit_all();
  std::fflush(stdout);
  return status;
}

}  // namespace kx98
