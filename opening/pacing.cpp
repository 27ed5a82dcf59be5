// Frame pacing: every frame waits retrace_delay vertical retraces, and once a second (by the
// MS-DOS time of day) the delay moves one retrace towards the target rate.
#include <cstdint>

#include "opening/opening.h"
#include "opening/state.h"
#include "platform/platform.h"

namespace opening {

namespace {

constexpr int kIndicatorColumn = 75;
constexpr int kIndicatorRow = 24;
constexpr char kSlowText[] = "\x82\xA8\x82\xE0";  // "おも" in Shift-JIS, four cells
constexpr uint8_t kSlowAttribute = 7;             // the border's attribute with blink added
constexpr char kBlankText[] = "    ";
constexpr uint8_t kBorderAttribute = 5;

}  // namespace

void clock_read() {
  Regs r;
  r.ax = 0x2C00;  // Get Time: seconds come back in DH
  int21(r);
  FrameGovernor& g = state.governor;
  g.previous_second = g.clock_second;
  g.clock_second = r.dh();
}

void frame_pace() {
  FrameGovernor& g = state.governor;
  clock_read();
  if (g.clock_second == g.previous_second) {
    // The count stops at 127 instead of wrapping to -128, which would read as a very slow
    // second and blink the indicator on a machine that is in fact far too fast.
    if (g.frame_count < INT8_MAX) g.frame_count = static_cast<int8_t>(g.frame_count + 1);
  } else {
    if (g.frame_count > g.target_rate) g.retrace_delay = static_cast<int8_t>(g.retrace_delay + 1);
    if (g.frame_count < g.target_rate && g.retrace_delay > 0) {
      g.retrace_delay = static_cast<int8_t>(g.retrace_delay - 1);
    }
    if (static_cast<int16_t>(g.frame_count + 4) < g.target_rate) {
      text_write_attr(kIndicatorColumn, kIndicatorRow, kSlowText, kSlowAttribute);
    } else {
      text_write_attr(kIndicatorColumn, kIndicatorRow, kBlankText, kBorderAttribute);
    }
    g.frame_count = 0;
  }
  for (int i = 0; i < g.retrace_delay; ++i) retrace_wait();
}

}  // namespace opening
