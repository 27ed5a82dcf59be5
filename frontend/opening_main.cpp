// opening: the logo program on the default machine, as the filer would start it with the
// given arguments, in real time: in a window where there is a display, else headless.
//
// A window is asked for by KX98_WINDOW=1, or by a display named in DISPLAY or WAYLAND_DISPLAY;
// then no window is a failure ("no display", status 1). KX98_WINDOW=0, or no display named,
// runs it headless.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/failure.h"
#include "frontend/launcher.h"
#include "frontend/program_arguments.h"
#include "frontend/session.h"
#include "frontend/window.h"
#include "platform/runtime.h"

namespace {

bool window_asked() {
  const char* asked = std::getenv("KX98_WINDOW");
  if (asked != nullptr && *asked != '\0') return std::string_view(asked) != "0";
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kx98;
  set_error_prefix("kx98-opening: ");
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const Launch launch{find_program("opening"), program_arguments(args)};
    Session session(MachineOptions{}, pc98::ClockMode::real_time, launch, stdout);
    int status = 0;
    if (window_asked()) {
      WindowOptions w;
      w.title = "opening (Kelmo Filer logo)";
      w.name = "opening";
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
