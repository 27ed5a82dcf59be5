#pragma once
// For the logo's unit tests: runs a piece of program code on a machine, with the kit bound and
// the kit's and the program's static state freshly reset, as a program start would leave them.
#include <functional>
#include <vector>

#include "machine/machine.h"
#include "opening/state.h"
#include "platform/program.h"
#include "platform/runtime.h"

namespace opening::testing {

inline int run_on_machine(pc98::Machine& machine, const std::function<void()>& body) {
  static const std::function<void()>* current = nullptr;
  current = &body;
  const kx98::Program program{"opening", &opening::reset_state, [](int, char**) {
                                (*current)();
                                return 0;
                              }};
  const int status = kx98::run_program(machine, program, {});
  current = nullptr;
  return status;
}

// Collects the trace of the machine into a list.
inline void record_trace(pc98::Machine& machine, std::vector<pc98::TraceEvent>& events) {
  machine.trace.set_sink([&events](const pc98::TraceEvent& ev) { events.push_back(ev); });
}

}  // namespace opening::testing
