/*
 * Records a service call with AX to DX as they were on entry, then hands the same Regs to the
 * machine, so callers read the results from the structure they passed in. Port writes go straight
 * to the machine.
 */
#include "platform/kit_op.h"
#include "platform/platform.h"

namespace kx98::kit {

void call_int(int number, Regs& r) {
  const KitOp op("int", {{"int", int64_t{number}},
                         {"ax", int64_t{r.ax}},
                         {"bx", int64_t{r.bx}},
                         {"cx", int64_t{r.cx}},
                         {"dx", int64_t{r.dx}}});
  pc98::Machine& m = op.machine();
  switch (number) {
    case 0x18:
      m.int18(r);
      break;
    case 0x21:
      m.int21(r);
      break;
    case 0x67:
      m.int67(r);
      break;
    case 0xDC:
      m.intdc(r);
      break;
    // Any other number is still recorded, but the registers stay as they came.
    default:
      break;
  }
}

}  // namespace kx98::kit

// The machine traces the port write itself.
void port_out(uint16_t port, uint8_t value) {
  kx98::kit::machine().out(port, value);
}

void int18(Regs& r) {
  kx98::kit::call_int(0x18, r);
}

void int21(Regs& r) {
  kx98::kit::call_int(0x21, r);
}
