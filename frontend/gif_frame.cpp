#include "frontend/gif_frame.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kx98 {

namespace {

// Bytes of 0 or 1, eight at a time, as eight bits (byte k to bit k).
uint8_t bits_of(const uint8_t* bytes) {
  uint64_t v;
  std::memcpy(&v, bytes, 8);
  return static_cast<uint8_t>((v * 0x0102040810204080ull) >> 56);
}

}  // namespace

GifFrame take_gif_frame(const Rect& r, const uint32_t* now, const uint32_t* before, size_t stride,
                        uint64_t start_ns) {
  GifFrame f;
  f.start_ns = start_ns;
  f.rect = r;
  const size_t w = static_cast<size_t>(r.width()), h = static_cast<size_t>(r.height());
  f.pixels.resize(w * h);
  f.changed.assign((w * h + 63) / 64 + 1, 0);  // a word more for the last eight bits' spill
  std::vector<uint8_t> differs(w);
  // Colours numbered as they first appear, renumbered in ascending order at the end. A screen
  // has a few dozen colours at most, in runs: the last one seen settles most pixels.
  std::vector<uint32_t> seen{now[0]};
  uint32_t last = now[0];
  uint8_t last_index = 0;
  uint8_t* pixel = f.pixels.data();
  size_t i = 0;  // the row's first pixel in the frame
  for (size_t y = 0; y < h; ++y) {
    const uint32_t* row = now + y * stride;
    for (size_t x = 0; x < w;) {
      if (x + 8 <= w) {
        bool same = true;
        for (size_t k = 0; k < 8; ++k) same &= row[x + k] == last;
        if (same) {
          std::memset(pixel + x, last_index, 8);
          x += 8;
          continue;
        }
      }
      const uint32_t c = row[x];
      if (c != last) {
        last = c;
        const auto at = std::find(seen.begin(), seen.end(), c);
        last_index = static_cast<uint8_t>(at - seen.begin());
        if (at == seen.end()) seen.push_back(c);
      }
      pixel[x++] = last_index;
    }
    if (before != nullptr) {
      const uint32_t* prev = before + y * stride;
      for (size_t x = 0; x < w; ++x) differs[x] = row[x] != prev[x];
    } else {
      std::fill(differs.begin(), differs.end(), 1);
    }
    size_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const size_t at = i + x;
      const uint64_t b = bits_of(differs.data() + x);
      f.changed[at / 64] |= b << (at % 64);
      if (at % 64 > 56) f.changed[at / 64 + 1] |= b >> (64 - at % 64);
    }
    for (; x < w; ++x)
      if (differs[x] != 0) f.set_changed(i + x);
    pixel += w, i += w;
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
