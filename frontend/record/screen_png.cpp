#include "frontend/record/screen_png.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "frontend/record/enlarge.h"
#include "host/png_writer.h"

namespace kx98 {

namespace {

using Seen = std::array<bool, pc98::IndexedScreen::kColours>;
using Map = std::array<uint8_t, pc98::IndexedScreen::kColours>;

// Number n's colour into the palette, if n is not there yet.
void add_if_new(const pc98::IndexedScreen& screen, uint8_t n, Seen& seen,
                std::vector<uint32_t>& palette, Map& map) {
  if (seen[n]) return;
  seen[n] = true;
  const uint32_t c = screen.colours[n];
  const auto at = std::find(palette.begin(), palette.end(), c);
  map[n] = static_cast<uint8_t>(at - palette.begin());
  if (at == palette.end()) palette.push_back(c);
}

// The colours the screen shows, each once, in the order first seen (row after row), and each
// colour number's entry among them (0 for the numbers not shown). Two numbers of one colour (a
// black palette entry and the text's black) share an entry, as they look alike.
void colours_shown(const pc98::IndexedScreen& screen, std::vector<uint32_t>& palette, Map& map) {
  palette.clear();
  map.fill(0);
  Seen seen{};
  // The screen's numbers come in long runs: eight bytes of the last number are passed over at
  // once, and only a change of number is looked at.
  const std::vector<uint8_t>& in = screen.indices;
  uint8_t last = in.empty() ? 0 : in[0];
  add_if_new(screen, last, seen, palette, map);
  constexpr size_t kBlock = sizeof(uint64_t);
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    if (i + kBlock <= n) {
      uint64_t block;
      std::memcpy(&block, &in[i], kBlock);
      if (block == last * 0x0101010101010101u) {
        i += kBlock;
        continue;
      }
    }
    if (in[i] != last) {
      last = in[i];
      add_if_new(screen, last, seen, palette, map);
    }
    ++i;
  }
}

}  // namespace

bool ScreenPng::write(const pc98::IndexedScreen& screen, int scale, std::FILE* out,
                      const std::string& name, std::string* error) {
  const int width = pc98::Screen::kWidth * scale, height = pc98::Screen::kHeight * scale;
  colours_shown(screen, palette_, map_);
  std::span<const uint8_t> indices = screen.indices;
  if (scale > 1) {
    // Enlarged as numbers, a quarter of the bytes of its colours.
    const auto n = static_cast<size_t>(scale);
    big_indices_.resize(screen.indices.size() * n * n);
    enlarge(screen.indices.data(), pc98::Screen::kWidth, pc98::Screen::kHeight,
            pc98::Screen::kWidth, n, big_indices_.data());
    indices = big_indices_;
  }
  return host::write_png(host::IndexedImage{indices, palette_, width, height, map_}, out, name,
                         error);
}

}  // namespace kx98
