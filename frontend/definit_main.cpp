// definit: writes the default kx.def in the current directory, on the default machine.
#include <cstdio>

#include "frontend/failure.h"
#include "frontend/launcher.h"
#include "frontend/session.h"
#include "machine/temporaries.h"
#include "platform/runtime.h"

int main() {
  using namespace kx98;
  // A signal must not leave kx.def's temporary file behind.
  pc98::remove_outputs_on_fatal_signals();
  set_error_prefix("kx98-definit: ");
  try {
    const Launch launch{find_program("definit"), {}};
    Session session(MachineOptions{}, pc98::ClockMode::virtual_time, launch, stdout);
    const int status = session.run();
    std::fflush(stdout);
    return status;
  } catch (const Failure& e) {
    std::fprintf(stderr, "kx98-definit: %s\n", e.message.c_str());
    return e.status;
  }
}
