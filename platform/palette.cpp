#include <algorithm>
#include <cstring>

#include "platform/kit_op.h"
#include "platform/kit_state.h"
#include "platform/platform.h"

namespace {

// The PC-9801's default 16 colours as 4-bit levels (red, green, blue): the eight dim colours
// of index bits blue 1, red 2, green 4, then grey and the eight bright ones.
constexpr uint8_t kDefaultLevels[16][3] = {
    {0, 0, 0},  {0, 0, 7},   {7, 0, 0},   {7, 0, 7},    {0, 7, 0},  {0, 7, 7},
    {7, 7, 0},  {7, 7, 7},   {4, 4, 4},   {0, 0, 15},   {15, 0, 0}, {15, 0, 15},
    {0, 15, 0}, {0, 15, 15}, {15, 15, 0}, {15, 15, 15},
};

struct DefaultTable {
  uint8_t v[16][3];
  constexpr DefaultTable() : v{} {
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 3; ++c) v[i][c] = static_cast<uint8_t>(kDefaultLevels[i][c] * 16);
  }
};
constexpr DefaultTable kDefault{};

// Hardware level of one component at tone t (already limited to 0 … 200).
uint8_t level_at(uint8_t component, int t) {
  const int v = component / 16;
  if (t <= 100) return static_cast<uint8_t>(v * t / 100);
  return static_cast<uint8_t>(15 - (15 - v) * (200 - t) / 100);
}

}  // namespace

uint8_t PaletteTable[16][3] = {};
int16_t PaletteTone = 100;

namespace kx98::kit {

void load_default_palette() {
  std::memcpy(PaletteTable, kDefault.v, sizeof PaletteTable);
  PaletteTone = 100;
}

void reset_palette_state() {
  load_default_palette();
}

}  // namespace kx98::kit

// The kit starts a program with the default colours, as after screen_open.
[[maybe_unused]] static const bool kPaletteLoaded = (kx98::kit::load_default_palette(), true);

void palette_apply() {
  pc98::Machine& m = kx98::kit::machine();
  if (m.trace.on()) m.trace_op("palette_apply", {{"tone", int64_t{PaletteTone}}});
  kx98::kit::KitScope scope(m);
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
  pc98::Machine& m = kx98::kit::machine();
  if (m.trace.on()) m.trace_op("fade_to_black", {{"n", int64_t{n}}});
  kx98::kit::KitScope scope(m);
  fade(100, 0, n);
}

void fade_from_white(int n) {
  pc98::Machine& m = kx98::kit::machine();
  if (m.trace.on()) m.trace_op("fade_from_white", {{"n", int64_t{n}}});
  kx98::kit::KitScope scope(m);
  fade(200, 100, n);
}
