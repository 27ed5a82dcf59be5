#pragma once
// Whole-number nearest-neighbour enlargement, as --scale makes a recording or a shot bigger:
// each pixel an n x n block of itself, so that the pixels stay sharp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/app/changed_rect.h"

namespace kx98 {

// A w x h image of any pixel type, rows `stride` pixels apart, into out: w*n x h*n, rows
// w*n apart. Each row is widened once and copied to the rows below it.
template <typename Pixel>
void enlarge(const Pixel* in, size_t w, size_t h, size_t stride, size_t n, Pixel* out) {
  const size_t out_w = w * n;
  for (size_t y = 0; y < h; ++y) {
    Pixel* row = out + y * n * out_w;
    const Pixel* from = in + y * stride;
    for (size_t x = 0; x < w; ++x) std::fill_n(row + x * n, n, from[x]);
    for (size_t k = 1; k < n; ++k) std::copy_n(row, out_w, row + k * out_w);
  }
}

template <typename Pixel>
std::vector<Pixel> enlarged(const Pixel* in, size_t w, size_t h, size_t stride, size_t n) {
  std::vector<Pixel> out(w * n * h * n);
  enlarge(in, w, h, stride, n, out.data());
  return out;
}

// A rectangle of the machine's screen in the enlarged picture.
inline Rect enlarged(const Rect& r, int n) {
  return r.empty() ? r : Rect{r.x0 * n, r.y0 * n, (r.x1 + 1) * n - 1, (r.y1 + 1) * n - 1};
}

// 8-bit RGB pixels as they lie in a PNG row, to be moved as one.
struct Rgb24 {
  uint8_t c[3];
};
static_assert(sizeof(Rgb24) == 3);

}  // namespace kx98
