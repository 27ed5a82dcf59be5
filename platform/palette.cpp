#include <algorithm>

#include "platform/kit_op.h"
#include "platform/kit_state.h"
#include "platform/platform.h"

namespace {

// Hardware level of one component at tone t (already limited to 0 … 200).
uint8_t level_at(uint8_t component, int t) {
  const int v = component / 16;
  if (t <= 100) return static_cast<uint8_t>(v * t / 100);
  return static_cast<uint8_t>(15 - (15 - v) * (200 - t) / 100);
}

}  // namespace

namespace kx98::kit {

void load_default_palette() {
  kit_state.palette = PaletteState{};
}

}  // namespace kx98::kit

void palette_apply() {
  const kx98::kit::KitOp op("palette_apply", {{"tone", int64_t{PaletteTone}}});
  pc98::Machine& m = op.machine();
  const int t = std::clamp<int>(PaletteTone, 0, 200);
  for (int i = 0; i < 16; ++i) {
    m.out(pc98::Palette::kPortIndex, static_cast<uint8_t>(i));
    m.out(pc98::Palette::kPortRed, level_at(PaletteTable[i][0], t));
    m.out(pc98::Palette::kPortGreen, level_at(PaletteTable[i][1], t));
    m.out(pc98::Palette::kPortBlue, level_at(PaletteTable[i][2], t));
  }
}

namespace {

// The common shape of both fades: one wait, then steps of -6 from `from` while above `to`,
// each shown and held n retraces, then `to`.
void fade(int16_t from, int16_t to, int n) {
  PaletteTone = from;
  retrace_wait();
  do {
    palette_apply();
    for (int i = 0; i < n; ++i) retrace_wait();
    PaletteTone = static_cast<int16_t>(PaletteTone - 6);
  } while (PaletteTone > to);
  PaletteTone = to;
  palette_apply();
}

}  // namespace

void fade_to_black(int n) {
  const kx98::kit::KitOp op("fade_to_black", {{"n", int64_t{n}}});
  fade(100, 0, n);
}

void fade_from_white(int n) {
  const kx98::kit::KitOp op("fade_from_white", {{"n", int64_t{n}}});
  fade(200, 100, n);
}
