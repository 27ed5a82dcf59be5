// Ctrl-C as MS-DOS handles it, and the vectors it keeps for the parent of a program.
#include "machine/machine.h"

namespace pc98 {

namespace {
constexpr int kFirstKeptVector = 0x22;
constexpr int kCtrlCVector = 0x23;
}  // namespace

void Machine::ctrl_break() {
  trace_op("ctrl_break");
  // Without a handler of the program's behind INT 23h the vector still leads to MS-DOS's own,
  // which ends the program.
  const auto& handler = interrupts.handlers[kCtrlCVector];
  if (!handler) throw ProgramTerminated{kCtrlBreakStatus};
  trace.enter();
  handler();
  trace.leave();
}

void Machine::dos_program_start() {
  for (size_t i = 0; i < psp_vectors_.size(); ++i) {
    const size_t n = kFirstKeptVector + i;
    psp_vectors_[i] = KeptVector{interrupts.vectors[n], interrupts.handlers[n]};
  }
  psp_kept_ = true;
}

void Machine::dos_program_end() {
  if (!psp_kept_) return;
  for (size_t i = 0; i < psp_vectors_.size(); ++i) {
    const size_t n = kFirstKeptVector + i;
    interrupts.vectors[n] = psp_vectors_[i].address;
    interrupts.handlers[n] = std::move(psp_vectors_[i].handler);
  }
  psp_vectors_ = {};
  psp_kept_ = false;
}

}  // namespace pc98
