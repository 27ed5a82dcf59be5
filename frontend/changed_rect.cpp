/*
 * Compares and copies screens row by row over rectangles with inclusive corners. Pixels lie in one
 * array, row after row, so a row's stretch inside a rectangle is one block of bytes. An empty
 * rectangle is answered first, because its width is no valid byte count.
 */
#include "frontend/changed_rect.h"

#include <algorithm>
#include <cstring>

namespace kx98 {

namespace {
constexpr int kW = pc98::Screen::kWidth;

const uint32_t* row_at(const pc98::Screen& s, int y, int x) {
  return s.pixels.data() + static_cast<size_t>(y) * kW + x;
}

// memcpy reads the pair at any alignment; p may point at an odd pixel, where a uint64_t may not
// lie.
bool same2(const uint32_t* p, const uint32_t* q) {
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, q, 8);
  return a == b;
}
}  // namespace

Rect changed_rect(const pc98::Screen& a, const pc98::Screen& b) {
  return changed_rect(a, b, Rect::whole_screen());
}

// The single-pixel loops need no bound: the row is known to differ inside within, so each stops at
// a differing pixel. With pixels 3 and 6 changed in a row from 0 to 9, l goes 0, 2, 3 and r goes
// 9, 7, 6.
Rect changed_rect(const pc98::Screen& a, const pc98::Screen& b, const Rect& within) {
  Rect d;
  if (within.empty()) return d;
  const size_t row_bytes = sizeof(uint32_t) * static_cast<size_t>(within.width());
  for (int y = within.y0; y <= within.y1; ++y) {
    const uint32_t* p = row_at(a, y, 0);
    const uint32_t* q = row_at(b, y, 0);
    // Most rows of a frame are unchanged: one comparison of the row settles them.
    if (std::memcmp(p + within.x0, q + within.x0, row_bytes) == 0) continue;
    // The row differs somewhere: from each end, two pixels at a time while they can.
    int l = within.x0, r = within.x1;
    while (l + 1 <= r && same2(p + l, q + l)) l += 2;
    while (p[l] == q[l]) ++l;
    while (r - 1 >= l && same2(p + r - 1, q + r - 1)) r -= 2;
    while (p[r] == q[r]) --r;
    d.add(Rect{l, y, r, y});
  }
  return d;
}

bool same_within(const pc98::Screen& a, const pc98::Screen& b, const Rect& r) {
  if (r.empty()) return true;
  const size_t row_bytes = sizeof(uint32_t) * static_cast<size_t>(r.width());
  for (int y = r.y0; y <= r.y1; ++y)
    if (std::memcmp(row_at(a, y, r.x0), row_at(b, y, r.x0), row_bytes) != 0) return false;
  return true;
}

void copy_rect(const pc98::Screen& from, const Rect& r, pc98::Screen& to) {
  if (r.empty()) return;
  const size_t row_bytes = sizeof(uint32_t) * static_cast<size_t>(r.width());
  for (int y = r.y0; y <= r.y1; ++y)
    std::memcpy(to.pixels.data() + static_cast<size_t>(y) * kW + r.x0, row_at(from, y, r.x0),
                row_bytes);
}

}  // namespace kx98
