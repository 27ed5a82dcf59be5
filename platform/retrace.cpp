/*
 * Waits for the vertical retrace in one of two ways, chosen by the hook state kept in the kit.
 * Unhooked, a wait asks the machine for the next retrace; hooked, it lasts until the installed
 * handler has changed the shared count. Hooking saves the vector, handler and mask bit that
 * unhooking later puts back.
 */
#include "platform/kit_op.h"
#include "platform/kit_state.h"
#include "platform/platform.h"

using kx98::kit::KitOp;
using pc98::Interrupts;

namespace {

// Far address of the kit's retrace handler, as the vector table shows it.
constexpr uint32_t kHandlerAddress = 0x1000'0120;

kx98::kit::RetraceHook& hook() {
  return kx98::kit::kit_state.hook;
}

}  // namespace

void retrace_wait() {
  const KitOp op("retrace_wait");
  pc98::Machine& m = op.machine();
  kx98::kit::RetraceHook& h = hook();
  if (!h.hooked) {
    m.wait_retrace();
    return;
  }
  // The handler changes the count; one read compared for change, as the handler may run at any
  // retrace.
  const uint16_t seen = h.count;
  while (h.count == seen) m.wait_retrace();
}

void retrace_hook() {
  const KitOp op("retrace_hook");
  pc98::Machine& m = op.machine();
  kx98::kit::RetraceHook& h = hook();
  // Comes before the hooked check, so a second call restarts the count without saving the kit's
  // own handler as the earlier one.
  h.count = 0;
  if (h.hooked) return;
  h.hooked = true;
  h.saved_vector = m.interrupts.vectors[Interrupts::kRetraceVector];
  h.saved_handler = m.interrupts.handlers[Interrupts::kRetraceVector];
  h.saved_mask_bit = m.interrupts.master_mask & Interrupts::kRetraceMaskBit;
  m.interrupts.vectors[Interrupts::kRetraceVector] = kHandlerAddress;
  m.interrupts.handlers[Interrupts::kRetraceVector] = [] { ++hook().count; };
  m.out(0x02, static_cast<uint8_t>(m.interrupts.master_mask & ~Interrupts::kRetraceMaskBit));
}

void retrace_unhook() {
  const KitOp op("retrace_unhook");
  pc98::Machine& m = op.machine();
  kx98::kit::RetraceHook& h = hook();
  if (!h.hooked) return;
  m.interrupts.vectors[Interrupts::kRetraceVector] = h.saved_vector;
  m.interrupts.handlers[Interrupts::kRetraceVector] = h.saved_handler;
  // Only the retrace bit returns to its saved state; the other bits keep what the program has set
  // since the hook.
  m.out(0x02, static_cast<uint8_t>((m.interrupts.master_mask & ~Interrupts::kRetraceMaskBit) |
                                   h.saved_mask_bit));
  h = {};
}
