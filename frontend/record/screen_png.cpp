#include "frontend/record/screen_png.h"

#include <algorithm>
#include <span>

#include "frontend/record/enlarge.h"
#include "host/png_writer.h"

namespace kx98 {

namespace {

// The colours the screen shows, each once, in the order first seen (row after row), and each
// colour number's entry among them (0 for the numbers not shown). Two numbers of one colour (a
// black palette entry and the text's black) share an entry, as they look alike.
void colours_shown(const pc98::IndexedScreen& screen, std::vector<uint32_t>& palette,
                   std::array<uint8_t, pc98::IndexedScreen::kColours>& map) {
  palette.clear();
  map.fill(0);
  std::array<bool, pc98::IndexedScreen::kColours> seen{};
  // The screen's numbers come in long runs: only a change of number is looked at.
  int last = -1;
  for (const uint8_t n : screen.indices) {
    if (n == last) continue;
    last = n;
    if (seen[n]) continue;
    seen[n] = true;
    const uint32_t c = screen.colours[n];
    const auto at = std::find(palette.begin(), palette.end(), c);
    map[n] = static_cast<uint8_t>(at - palette.begin());
    if (at == palette.end()) palette.push_back(c);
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
