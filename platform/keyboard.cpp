// The kit's keyboard operations: the BIOS key buffer read one key at a time, and the flush.
#include "platform/kit_op.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kKeyNumberLead = 0x7F;

// One key's code as key_poll gives it, or -1 when the key delivers nothing. A programmable
// key defined as 7Fh, n (as the display set-up programs them) is the single code 7F00h | n;
// any other definition yields its first byte, the rest of it being lost; an undefined key
// yields nothing.
int key_code(const pc98::Machine& m, const pc98::Keyboard::Entry& e) {
  const pc98::FunctionKeys::Key* key = m.fkeys.for_scan(e.scan);
  if (key == nullptr) return e.code;
  if (key->length == 0) return -1;
  if (key->length == 2 && key->definition[0] == kKeyNumberLead) return 0x7F00 | key->definition[1];
  return key->definition[0];
}

}  // namespace

int key_poll() {
  // The event carries the key, so it follows the poll.
  kx98::kit::KitOp op(kx98::kit::KitOp::ReportsResult{});
  pc98::Machine& m = op.machine();
  m.catch_up();
  int code = -1;
  while (code < 0 && !m.keyboard.empty()) code = key_code(m, m.keyboard.pop());
  op.report("key_poll", {{"result", int64_t{code}}});
  return code;
}

void key_flush() {
  const kx98::kit::KitOp op("key_flush");
  Regs r;
  r.ax = 0x0C00;
  int21(r);
}
