#include "frontend/changed_rect.h"

#include <algorithm>
#include <cstring>

namespace kx98 {

void Rect::add(const Rect& r) {
  x0 = std::min(x0, r.x0), y0 = std::min(y0, r.y0);
  x1 = std::max(x1, r.x1), y1 = std::max(y1, r.y1);
}

Rect changed_rect(const pc98::Screen& a, const pc98::Screen& b) {
  constexpr int w = pc98::Screen::kWidth;
  Rect d;
  for (int y = 0; y < pc98::Screen::kHeight; ++y) {
    const uint32_t* p = a.pixels.data() + static_cast<size_t>(y) * w;
    const uint32_t* q = b.pixels.data() + static_cast<size_t>(y) * w;
    // Most rows of a frame are unchanged: one comparison of the row settles them.
    if (std::memcmp(p, q, sizeof(uint32_t) * w) == 0) continue;
    int l = 0, r = w - 1;
    while (p[l] == q[l]) ++l;
    while (p[r] == q[r]) --r;
    d.add(Rect{l, y, r, y});
  }
  return d;
}

}  // namespace kx98
