// Cost of composing one full screen of a busy scene: colour bands and letter-like shapes on the
// displayed page, a frame of reversed cells, white text with full-width characters; and of
// keeping a tracked screen of it up to date when nothing, or one cell, changed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/font.h"
#include "machine/machine.h"
#include "machine/screen.h"
#include "machine/screen_tracker.h"

namespace {

void build_busy_scene(pc98::Machine& m) {
  m.gfx.analog = true;
  m.gfx.display_on = true;
  m.gfx.display_page = 1;
  for (int i = 0; i < 16; ++i)
    m.palette.analog[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(15 - i),
                           static_cast<uint8_t>(i / 2)};
  pc98::Graphics::PageWrite w = m.gfx.write_page(1);
  auto& page = w.page();
  for (int y = 0; y < 400; ++y) {
    const int band = y / 25;
    for (int xb = 0; xb < 80; ++xb) {
      // bands, with irregular "letters" of other colours over them
      int colour = band;
      uint8_t mask = 0;
      if ((y / 32 + xb / 4) % 3 == 0) {
        mask = static_cast<uint8_t>(0x3C ^ (y * 7 + xb * 13));
        colour = 15 - band;
      }
      for (int k = 0; k < 4; ++k) {
        const uint8_t base = (band >> k & 1) ? 0xFF : 0x00;
        const uint8_t over = (colour >> k & 1) ? 0xFF : 0x00;
        page[k][static_cast<size_t>(y * 80 + xb)] =
            static_cast<uint8_t>((base & ~mask) | (over & mask));
      }
    }
  }
  auto& tv = m.tvram.bytes;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const size_t off = static_cast<size_t>(pc98::TextMemory::cell_offset(col, row));
      const bool frame = row == 0 || row == 24 || col < 2 || col > 77;
      tv[off] = ' ';
      tv[off + 1] = 0;
      tv[off + pc98::TextMemory::kAttrOffset] = frame ? 0x05 : 0xE1;
    }
  }
  // Text on every other row of the window: ASCII and full-width characters (JIS 3441h "漢").
  for (int row = 2; row < 23; row += 2) {
    for (int col = 3; col < 75; ++col) {
      const size_t off = static_cast<size_t>(pc98::TextMemory::cell_offset(col, row));
      if (row % 4 == 0 && col % 10 < 4) {
        tv[off] = static_cast<uint8_t>(0x34 - 0x20 + (col % 2 ? 0x80 : 0));
        tv[off + 1] = 0x41;
      } else {
        tv[off] = static_cast<uint8_t>('A' + (col + row) % 26);
      }
    }
  }
  m.console.cursor_visible = true;
  m.console.cursor_x = 10;
  m.console.cursor_y = 20;
}

void BM_ComposeBusyScene(benchmark::State& state) {
  std::string error;
  const pc98::Font* font = pc98::Font::shared(&error);  // loaded before timing starts
  if (!font) {
    state.SkipWithError(error.c_str());
    return;
  }
  pc98::Machine machine;
  build_busy_scene(machine);
  pc98::Screen screen;
  for (auto _ : state) {
    pc98::compose_screen(machine, *font, screen);
    benchmark::DoNotOptimize(screen.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeBusyScene)->Unit(benchmark::kMicrosecond);

// A retrace that shows nothing new (arg 0), or one changed character (arg 1).
void BM_TrackBusyScene(benchmark::State& state) {
  std::string error;
  const pc98::Font* font = pc98::Font::shared(&error);
  if (!font) {
    state.SkipWithError(error.c_str());
    return;
  }
  pc98::Machine machine;
  build_busy_scene(machine);
  machine.console.cursor_visible = false;  // no blinking in the way
  pc98::ScreenTracker tracker(*font);
  tracker.update(machine);
  const bool change = state.range(0) != 0;
  uint8_t c = 'A';
  for (auto _ : state) {
    if (change) machine.tvram.put_char(80 * 12 + 40, c = static_cast<uint8_t>(c ^ 1), 0);
    benchmark::DoNotOptimize(tracker.update(machine));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackBusyScene)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
