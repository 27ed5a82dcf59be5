#pragma once
// For the kit's unit tests: a piece of test code run as a program on a machine, so that the kit
// is bound and its state is fresh as at a program start; and the trace gathered into a list.
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/runtime.h"

namespace kx98::testing {

// reset: the program's own state reset, when the code under test has one.
inline int run_as_program(pc98::Machine& machine, const std::function<void()>& body,
                          void (*reset)() = nullptr) {
  static const std::function<void()>* current = nullptr;
  current = &body;
  const Program program{"kittest", reset, [](int, char**) {
                          (*current)();
                          return 0;
                        }};
  const int status = run_program(machine, program, {});
  current = nullptr;
  return status;
}

inline void record_trace(pc98::Machine& machine, std::vector<pc98::TraceEvent>& events) {
  machine.trace.set_sink([&events](const pc98::TraceEvent& ev) { events.push_back(ev); });
}

// The events of one operation name, in order.
inline std::vector<pc98::TraceEvent> events_named(const std::vector<pc98::TraceEvent>& events,
                                                  const std::string& op) {
  std::vector<pc98::TraceEvent> out;
  for (const auto& ev : events)
    if (ev.op == op) out.push_back(ev);
  return out;
}

}  // namespace kx98::testing
