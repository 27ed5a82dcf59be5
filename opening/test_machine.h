#pragma once
// For the logo's unit tests: program code run on a machine with the kit bound and both the
// kit's and the logo's static state freshly reset, as a program start would leave them.
#include <functional>

#include "opening/state.h"
#include "platform/kit_testing.h"

namespace opening::testing {

inline int run_on_machine(pc98::Machine& machine, const std::function<void()>& body) {
  return kx98::testing::run_as_program(machine, body, &opening::reset_state);
}

using kx98::testing::record_trace;

}  // namespace opening::testing
