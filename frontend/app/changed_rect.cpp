/*
 * Compares two screens row by row and gathers what differs into one bounding rectangle, or copies
 * a rectangle from one to the other. A memcmp passes over equal rows; differing_span then narrows
 * an unequal row from both ends, and that stretch widens the result. An empty rectangle returns
 * early, before a row is read.
 */
#include "frontend/app/changed_rect.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kx98 {

namespace {
constexpr int kW = pc98::Screen::kWidth;

const uint32_t* row_at(const pc98::Screen& s, int y, int x) {
  return s.pixels.data() + static_cast<size_t>(y) * kW + x;
}

// Whether the 8 pixels at p and q are alike.
bool same8(const uint32_t* p, const uint32_t* q) {
#if defined(__SSE2__)
  const auto at = [](const uint32_t* v) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  };
  // XOR leaves zero where pixels agree, and OR merges both groups of four, so one test against
  // zero covers all 32 bytes: 0xFFFF means every byte matched.
  const __m128i d = _mm_or_si128(_mm_xor_si128(at(p), at(q)), _mm_xor_si128(at(p + 4), at(q + 4)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
#else
  uint32_t d = 0;
  for (int k = 0; k < 8; ++k) d |= p[k] ^ q[k];
  return d == 0;
#endif
}
}  // namespace

// The rows must differ somewhere in x0..x1, since that pixel is what stops the single-pixel loops.
// With 0..20 and only pixel 10 different, l jumps to 8 and steps to 10, while r jumps to 12 and
// steps back to 10.
std::pair<int, int> differing_span(const uint32_t* p, const uint32_t* q, int x0, int x1) {
  // From each end, eight pixels at a time while they can.
  int l = x0, r = x1;
  while (l + 7 <= r && same8(p + l, q + l)) l += 8;
  while (p[l] == q[l]) ++l;
  while (r - 7 >= l && same8(p + r - 7, q + r - 7)) r -= 8;
  while (p[r] == q[r]) --r;
  return {l, r};
}

Rect changed_rect(const pc98::Screen& a, const pc98::Screen& b) {
  return changed_rect(a, b, Rect::whole_screen());
}

Rect changed_rect(const pc98::Screen& a, const pc98::Screen& b, const Rect& within) {
  Rect d;
  if (within.empty()) return d;
  const size_t row_bytes = sizeof(uint32_t) * static_cast<size_t>(within.width());
  for (int y = within.y0; y <= within.y1; ++y) {
    const uint32_t* p = row_at(a, y, 0);
    const uint32_t* q = row_at(b, y, 0);
    // Most rows of a frame are unchanged: one comparison of the row settles them.
    if (std::memcmp(p + within.x0, q + within.x0, row_bytes) == 0) continue;
    const auto [l, r] = differing_span(p, q, within.x0, within.x1);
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
