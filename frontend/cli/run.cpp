// kx98 run: a program with its arguments, headless or in a window.
#include <cstdio>
#include <memory>
#include <utility>

#include "frontend/app/i18n.h"
#include "frontend/app/launcher.h"
#include "frontend/app/program_arguments.h"
#include "frontend/app/session.h"
#include "frontend/cli/commands.h"
#include "frontend/player/paced_run.h"
#include "frontend/window/window.h"

namespace kx98 {

int run_command(const RunOptions& options) {
  const Program* program = find_program(options.program);
  if (program == nullptr)
    throw Failure{kUsageStatus, trf("unknown program '{0}' (opening or definit)", options.program)};
  for (const std::string& option : options.misplaced) {
    const std::string warning =
        trf("warning: {0} after PROGRAM goes to the program; put kx98's options before PROGRAM",
            option);
    std::fprintf(stderr, "kx98 run: %s\n", warning.c_str());
  }
  const Launch launch{program, program_arguments(options.args)};
  // Virtual time in every case: a window or --realtime pace it against the wall clock at
  // every retrace, so that a run does the same at the same machine times however it is shown.
  int status = 0;
  if (options.window) {
    WindowOptions w;
    w.scale = options.scale;
    w.aspect = options.aspect;
    w.title = std::string("kx98 \u2014 ") + program->name;
    w.name = "kx98 run";
    // Seeks run the program again from power-on with the same arguments.
    const SeekRun::Maker make = [&options, &launch] {
      return window_session(options.machine, launch, stdout);
    };
    SeekRun run(make(), make);
    status = run_in_window(run, w);
    run.session().finish();
  } else {
    Session session(options.machine, pc98::ClockMode::virtual_time, launch, stdout);
    status = options.realtime ? run_paced(session) : session.run();
    session.finish();
  }
  std::fflush(stdout);
  return status;
}

}  // namespace kx98
