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

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/launcher.h"
#include "frontend/app/main_guard.h"
#include "frontend/app/program_arguments.h"
#include "frontend/app/session.h"
#include "frontend/app/version_text.h"
#include "frontend/player/paced_run.h"
#include "frontend/window/window.h"
#include "platform/runtime.h"

#ifndef KX98_VERSION
#define KX98_VERSION "0"
#endif

namespace {

const char* const kHelp = kx98::N_(
    "usage: kx98-opening [ARG...]\n"
    "Runs the Kelmo Filer's opening logo on an emulated PC-9801 in real time, with\n"
    "the arguments as the filer would pass them (the logo plays after the\n"
    "LaunchMarker, see kx98 marker): in a window when a display is named (DISPLAY,\n"
    "WAYLAND_DISPLAY or KX98_WINDOW=1), else headless. It writes no file.\n"
    "--help, -h or --version as the first argument prints this or the version\n"
    "instead. See man kx98-opening.\n");

bool window_asked() {
  const char* asked = std::getenv("KX98_WINDOW");
  if (asked != nullptr && *asked != '\0') return std::string_view(asked) != "0";
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kx98;
  use_user_locale();
  set_error_prefix("kx98-opening: ");
  return guard_main("kx98-opening", [&] {
    // Only the first argument is looked at, and only for these; every other line goes to the
    // program as it is (kx98 run opening passes even these).
    if (answered_help_or_version(argc, argv, tr(kHelp),
                                 version_text("kx98-opening", KX98_VERSION).c_str()))
      return 0;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const Launch launch{find_program("opening"), program_arguments(args)};
    if (!window_asked()) {
      Session session(MachineOptions{}, pc98::ClockMode::virtual_time, launch, stdout);
      return run_paced(session);
    }
    const SeekRun::Maker make = [&launch] {
      return window_session(MachineOptions{}, launch, stdout);
    };
    SeekRun run(make(), make);
    WindowOptions w;
    w.title = tr("opening (Kelmo Filer logo)");
    w.name = "opening";
    return run_in_window(run, w);
  });
}
