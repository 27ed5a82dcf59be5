// definit: writes the default kx.def in the current directory, on the default machine.
#include <cstdio>

#include "frontend/launcher.h"
#include "frontend/options.h"
#include "frontend/session.h"

int main() {
  using namespace kx98;
  try {
    const Launch launch{find_program("definit"), {}};
    Session session(MachineOptions{}, pc98::ClockMode::virtual_time, launch, stdout);
    const int status = session.run();
    std::fflush(stdout);
    return status;
  } catch (const OutputError& e) {
    std::fprintf(stderr, "definit: %s\n", e.what());
  }
  return kUsageStatus;
}
