// Cost of the text font's first use in a run: the font got and every glyph the text layer can
// ask for looked up once. Beside it, reading GNU Unifont's hex files, which every run paid for
// while the font was read at run time and which only the build does now.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "machine/font.h"
#include "machine/font_gen/unifont.h"

namespace {

void BM_FontFirstUse(benchmark::State& state) {
  for (auto _ : state) {
    const pc98::Font* font = pc98::Font::shared();
    uint32_t bits = 0;
    for (int c = 0; c < 256; ++c)
      for (uint8_t row : font->half(static_cast<uint8_t>(c))) bits += row;
    for (int row = 0x21; row <= 0x7E; ++row)
      for (int cell = 0x21; cell <= 0x7E; ++cell)
        for (uint16_t line : font->full(static_cast<uint16_t>(row << 8 | cell))) bits += line;
    benchmark::DoNotOptimize(bits);
  }
}
BENCHMARK(BM_FontFirstUse)->Unit(benchmark::kMicrosecond);

void BM_UnifontHexRead(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    auto set = pc98::unifont::read(KX98_UNIFONT_JP, KX98_UNIFONT, &error);
    if (!set) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(set->full.data());
  }
}
BENCHMARK(BM_UnifontHexRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
