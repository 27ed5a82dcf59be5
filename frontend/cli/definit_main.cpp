// definit: writes the default kx.def in the current directory, on the default machine.
#include <cstdio>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/launcher.h"
#include "frontend/app/main_guard.h"
#include "frontend/app/session.h"
#include "frontend/app/version_text.h"
#include "host/temporaries.h"
#include "platform/runtime.h"

#ifndef KX98_VERSION
#define KX98_VERSION "0"
#endif

namespace {

const char* const kHelp = kx98::N_(
    "usage: kx98-definit\n"
    "Writes the Kelmo Filer's default definition file, kx.def (4076 bytes), in the\n"
    "current directory, replacing the one there: definit run on an emulated PC-9801,\n"
    "as kx98 run definit runs it. Other arguments are ignored, as definit ignores\n"
    "them. --help, -h or --version as the first argument prints this or the version\n"
    "and writes nothing. See man kx98-definit.\n");

}  // namespace

int main(int argc, char** argv) {
  using namespace kx98;
  use_user_locale();
  // A signal must not leave kx.def's temporary file behind.
  host::remove_outputs_on_fatal_signals();
  set_error_prefix("kx98-definit: ");
  return guard_main("kx98-definit", [&] {
    // Only the first argument is looked at, and only for these: definit writes kx.def for
    // everything else, as the filer's own did.
    if (answered_help_or_version(argc, argv, tr(kHelp),
                                 version_text("kx98-definit", KX98_VERSION).c_str()))
      return 0;
    const Launch launch{find_program("definit"), {}};
    Session session(MachineOptions{}, pc98::ClockMode::virtual_time, launch, stdout);
    return session.run();
  });
}
