// Cost of the kit's drawing and palette operations on the machine model, in virtual time: one
// 32 x 32 pattern drawn (byte-aligned and not), one tile and one whole page filled, a whole fade.
#include <benchmark/benchmark.h>

#include <vector>

#include "machine/machine.h"
#include "platform/kit_testing.h"
#include "platform/platform.h"

namespace {

// A letter-like picture: a border of colour 12 around a face of 14, colour 0 outside.
std::vector<uint8_t> letter_picture() {
  std::vector<uint8_t> planes(512, 0);
  for (int y = 2; y < 32; ++y)
    for (int x = 1; x < 31; ++x) {
      const int c = (x == 1 || x == 30 || y == 2 || y == 31) ? 12 : 14;
      for (int k = 0; k < 4; ++k)
        if ((c >> k) & 1) planes[static_cast<size_t>(128 * k + 4 * y + x / 8)] |= 0x80 >> (x % 8);
    }
  return planes;
}

void BM_PatternDraw(benchmark::State& state) {
  const int16_t x = static_cast<int16_t>(state.range(0));
  pc98::Machine m;
  const auto pic = letter_picture();
  kx98::testing::run_as_program(m, [&] {
    screen_open();
    const int n = pattern_define(0x0420, pic.data(), 0);
    for (auto _ : state) {
      pattern_draw(x, 100, n);
      benchmark::ClobberMemory();
    }
  });
}
BENCHMARK(BM_PatternDraw)->Arg(64)->Arg(75)->Arg(612);

void BM_BoxFillTile(benchmark::State& state) {
  pc98::Machine m;
  kx98::testing::run_as_program(m, [&] {
    for (auto _ : state) {
      box_fill(20, 160, 21, 175, 6);
      benchmark::ClobberMemory();
    }
  });
}
BENCHMARK(BM_BoxFillTile);

void BM_BoxFillPage(benchmark::State& state) {
  pc98::Machine m;
  kx98::testing::run_as_program(m, [&] {
    for (auto _ : state) {
      box_fill(0, 0, 79, 399, 11);
      benchmark::ClobberMemory();
    }
  });
}
BENCHMARK(BM_BoxFillPage);

// 35 retraces of machine time; in virtual time it costs only the 18 palette loads.
void BM_FadeFromWhiteVirtual(benchmark::State& state) {
  pc98::Machine m;
  kx98::testing::run_as_program(m, [&] {
    screen_open();
    retrace_hook();
    for (auto _ : state) fade_from_white(2);
    state.counters["sleeps"] = static_cast<double>(m.clock.sleeps());
  });
}
BENCHMARK(BM_FadeFromWhiteVirtual);

}  // namespace

BENCHMARK_MAIN();
