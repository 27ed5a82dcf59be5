#include "platform/kit_op.h"
#include "platform/platform.h"

namespace {

void trace_int(pc98::Machine& m, int number, const Regs& r) {
  m.trace_op("int", {{"int", int64_t{number}},
                     {"ax", int64_t{r.ax}},
                     {"bx", int64_t{r.bx}},
                     {"cx", int64_t{r.cx}},
                     {"dx", int64_t{r.dx}}});
}

}  // namespace

// The machine traces the port write itself.
void port_out(uint16_t port, uint8_t value) {
  kx98::kit::machine().out(port, value);
}

void int18(Regs& r) {
  pc98::Machine& m = kx98::kit::machine();
  if (m.trace.on()) trace_int(m, 0x18, r);
  kx98::kit::KitScope scope(m);
  m.int18(r);
}

void int21(Regs& r) {
  pc98::Machine& m = kx98::kit::machine();
  if (m.trace.on()) trace_int(m, 0x21, r);
  kx98::kit::KitScope scope(m);
  m.int21(r);
}
