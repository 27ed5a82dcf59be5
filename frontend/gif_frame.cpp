#include "frontend/gif_frame.h"

#include <algorithm>
#include <array>

namespace kx98 {

GifFrame take_gif_frame(const Rect& r, const uint32_t* now, const uint32_t* before, size_t stride,
                        uint64_t start_ns) {
  GifFrame f;
  f.start_ns = start_ns;
  f.rect = r;
  const size_t w = static_cast<size_t>(r.width()), h = static_cast<size_t>(r.height());
  f.pixels.resize(w * h);
  f.changed.resize(w * h);
  // Colours numbered as they first appear, renumbered in ascending order at the end. A screen
  // has a few dozen colours at most, in runs: the last one seen settles most pixels.
  std::vector<uint32_t> seen{now[0]};
  uint32_t last = now[0];
  uint8_t last_index = 0;
  uint8_t* pixel = f.pixels.data();
  uint8_t* changed = f.changed.data();
  for (size_t y = 0; y < h; ++y) {
    const uint32_t* row = now + y * stride;
    for (size_t x = 0; x < w; ++x) {
      const uint32_t c = row[x];
      if (c != last) {
        last = c;
        const auto at = std::find(seen.begin(), seen.end(), c);
        last_index = static_cast<uint8_t>(at - seen.begin());
        if (at == seen.end()) seen.push_back(c);
      }
      pixel[x] = last_index;
    }
    if (before != nullptr) {
      const uint32_t* prev = before + y * stride;
      for (size_t x = 0; x < w; ++x) changed[x] = row[x] != prev[x];
    } else {
      std::fill(changed, changed + w, 1);
    }
    pixel += w, changed += w;
  }
  f.colours = seen;
  std::sort(f.colours.begin(), f.colours.end());
  std::array<uint8_t, 256> ascending{};
  bool renumbered = false;
  for (size_t k = 0; k < seen.size(); ++k) {
    ascending[k] = static_cast<uint8_t>(
        std::lower_bound(f.colours.begin(), f.colours.end(), seen[k]) - f.colours.begin());
    renumbered |= ascending[k] != k;
  }
  if (renumbered)
    for (uint8_t& p : f.pixels) p = ascending[p];
  return f;
}

}  // namespace kx98
