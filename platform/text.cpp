// The kit's text-layer operations: characters and attributes straight into text memory.
#include <string>

#include "platform/kit_op.h"
#include "platform/platform.h"

using kx98::kit::KitOp;

// Both corners belong to the area: 0,0 to 79,24 covers the whole 80 by 25 screen.
void text_fill_attr(int x1, int y1, int x2, int y2, uint8_t attribute) {
  const KitOp op("text_fill_attr", {{"x1", int64_t{x1}},
                                    {"y1", int64_t{y1}},
                                    {"x2", int64_t{x2}},
                                    {"y2", int64_t{y2}},
                                    {"attribute", int64_t{attribute}}});
  pc98::Machine& m = op.machine();
  m.tvram.fill_attr(x1, y1, x2, y2, attribute);
  // Charged once per call, whatever the size of the area; at 1000 us an operation, three text
  // calls take 3000 us.
  m.charge_op();
}

// Passes no attribute, so the cells written keep the ones they had.
void text_write(int x, int y, const char* s) {
  const KitOp op("text_write",
                 {{"x", int64_t{x}}, {"y", int64_t{y}}, {"s", kx98::kit::text_arg(s)}});
  pc98::Machine& m = op.machine();
  m.tvram.write_text(x, y, s);
  m.charge_op();
}

void text_write_attr(int x, int y, const char* s, uint8_t attribute) {
  const KitOp op("text_write_attr", {{"x", int64_t{x}},
                                     {"y", int64_t{y}},
                                     {"s", kx98::kit::text_arg(s)},
                                     {"attribute", int64_t{attribute}}});
  pc98::Machine& m = op.machine();
  // The pointer refers to this function's own parameter and is valid only during the call. Just
  // the cells the text fills take the attribute: four for two double-byte characters.
  m.tvram.write_text(x, y, s, &attribute);
  m.charge_op();
}
