#include "platform/kit_op.h"
#include "platform/kit_state.h"
#include "platform/platform.h"

using pc98::Interrupts;

namespace {

// Far address of the kit's retrace handler, as the vector table shows it.
constexpr uint32_t kHandlerAddress = 0x1000'0120;

struct Hook {
  bool hooked = false;
  uint16_t count = 0;  // retraces since retrace_hook; wraps
  uint32_t saved_vector = 0;
  std::function<void()> saved_handler;
  uint8_t saved_mask_bit = 0;  // IRQ 2 bit of the IMR before the hook
};
Hook g_hook;

}  // namespace

namespace kx98::kit {
void reset_retrace_state() {
  g_hook = Hook{};
}
}  // namespace kx98::kit

void retrace_wait() {
  pc98::Machine& m = kx98::kit::machine();
  if (m.trace.on()) m.trace_op("retrace_wait");
  kx98::kit::KitScope scope(m);
  if (!g_hook.hooked) {
    m.wait_retrace();
    return;
  }
  // The handler changes the count; one read compared for change, as the handler may run at any
  // retrace.
  const uint16_t seen = g_hook.count;
  while (g_hook.count == seen) m.wait_retrace();
}

void retrace_hook() {
  pc98::Machine& m = kx98::kit::machine();
  if (m.trace.on()) m.trace_op("retrace_hook");
  kx98::kit::KitScope scope(m);
  g_hook.count = 0;
  if (g_hook.hooked) return;
  g_hook.hooked = true;
  g_hook.saved_vector = m.interrupts.vectors[Interrupts::kRetraceVector];
  g_hook.saved_handler = m.interrupts.handlers[Interrupts::kRetraceVector];
  g_hook.saved_mask_bit = m.interrupts.master_mask & Interrupts::kRetraceMaskBit;
  m.interrupts.vectors[Interrupts::kRetraceVector] = kHandlerAddress;
  m.interrupts.handlers[Interrupts::kRetraceVector] = [] { ++g_hook.count; };
  m.out(0x02, static_cast<uint8_t>(m.interrupts.master_mask & ~Interrupts::kRetraceMaskBit));
}

void retrace_unhook() {
  pc98::Machine& m = kx98::kit::machine();
  if (m.trace.on()) m.trace_op("retrace_unhook");
  kx98::kit::KitScope scope(m);
  if (!g_hook.hooked) return;
  m.interrupts.vectors[Interrupts::kRetraceVector] = g_hook.saved_vector;
  m.interrupts.handlers[Interrupts::kRetraceVector] = g_hook.saved_handler;
  m.out(0x02, static_cast<uint8_t>((m.interrupts.master_mask & ~Interrupts::kRetraceMaskBit) |
                                   g_hook.saved_mask_bit));
  g_hook = Hook{};
}
