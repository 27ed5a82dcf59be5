// kx98 run: a program with its arguments, headless or in a window.
#include <cstdio>
#include <memory>
#include <utility>

#include "frontend/app/launcher.h"
#include "frontend/app/program_arguments.h"
#include "frontend/app/session.h"
#include "frontend/cli/commands.h"
#include "frontend/window/window.h"

namespace kx98 {

int run_command(const RunOptions& options) {
  const Program* program = find_program(options.program);
  if (program == nullptr)
    throw Failure{kUsageStatus, "unknown program '" + options.program + "' (opening or definit)"};
  for (const std::string& option : options.misplaced) {
    std::fprintf(stderr,
                 "kx98 run: warning: %s after PROGRAM goes to the program; put kx98's options "
                 "before PROGRAM\n",
                 option.c_str());
  }
  const Launch launch{program, program_arguments(options.args)};
  // A window in virtual time would show the run flash past: a window means real time.
  const bool realtime = options.realtime || options.window;
  auto session = std::make_unique<Session>(
      options.machine, realtime ? pc98::ClockMode::real_time : pc98::ClockMode::virtual_time,
      launch, stdout);
  int status = 0;
  if (options.window) {
    WindowOptions w;
    w.scale = options.scale;
    w.aspect = options.aspect;
    w.title = std::string("kx98 \u2014 ") + program->name;
    w.name = "kx98 run";
    // A machine in real time cannot run ahead unseen: no seeks.
    SeekRun run(std::move(session), nullptr);
    status = run_in_window(run, w);
    run.session().finish();
  } else {
    status = session->run();
    session->finish();
  }
  std::fflush(stdout);
  return status;
}

}  // namespace kx98
