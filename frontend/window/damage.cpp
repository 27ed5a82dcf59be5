#include "frontend/window/damage.h"

#include <algorithm>
#include <cstring>

namespace kx98 {

namespace {
// The rows of band i that r covers, with r's columns; empty when none.
Rect band_part(const Rect& r, int i) {
  const int y0 = std::max(r.y0, i * Damage::kBandRows);
  const int y1 = std::min(r.y1, i * Damage::kBandRows + Damage::kBandRows - 1);
  if (r.empty() || y1 < y0) return Rect{};
  return Rect{r.x0, y0, r.x1, y1};
}
}  // namespace

bool Damage::empty() const {
  return std::all_of(bands.begin(), bands.end(), [](const Rect& r) { return r.empty(); });
}

void Damage::add(const Rect& r) {
  if (r.empty()) return;
  for (int i = r.y0 / kBandRows; i <= r.y1 / kBandRows; ++i) bands[i].add(band_part(r, i));
}

void Damage::add(const Damage& d) {
  for (int i = 0; i < kBands; ++i) bands[i].add(d.bands[i]);
}

Damage update_picture(const uint32_t* lines, const Rect& within, const Picture& to) {
  Damage d;
  if (within.empty()) return d;
  const size_t row_bytes = sizeof(uint32_t) * static_cast<size_t>(within.width());
  for (int y = within.y0; y <= within.y1; ++y) {
    const uint32_t* p =
        lines + static_cast<size_t>(y - within.y0) * pc98::Screen::kWidth + within.x0;
    uint32_t* q = to.pixels + static_cast<size_t>(y - within.y0) * static_cast<size_t>(to.pitch);
    // Most rows of a frame are unchanged: one comparison of the row settles them.
    if (std::memcmp(p, q, row_bytes) == 0) continue;
    const auto [l, r] = differing_span(p, q, 0, within.width() - 1);
    std::memcpy(q + l, p + l, sizeof(uint32_t) * static_cast<size_t>(r - l + 1));
    d.bands[y / Damage::kBandRows].add(Rect{within.x0 + l, y, within.x0 + r, y});
  }
  return d;
}

}  // namespace kx98
