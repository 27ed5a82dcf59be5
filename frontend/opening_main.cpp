// opening: the logo program on the default machine, as the filer would start it with the
// given arguments; in a window when a display can be opened, else headless, in real time.
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/failure.h"
#include "frontend/launcher.h"
#include "frontend/program_arguments.h"
#include "frontend/session.h"
#include "frontend/window.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  using namespace kx98;
  set_error_prefix("kx98-opening: ");
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const Launch launch{find_program("opening"), program_arguments(args)};
    Session session(MachineOptions{}, pc98::ClockMode::real_time, launch, stdout);
    int status = 0;
    if (window_available()) {
      WindowOptions w;
      w.title = "opening";
      status = run_in_window(session, w);
    } else {
      status = session.run();
    }
    std::fflush(stdout);
    return status;
  } catch (const Failure& e) {
    std::fprintf(stderr, "kx98-opening: %s\n", e.message.c_str());
    return e.status;
  }
}
