/*
 * Splits rectangles at band borders so that each band grows, is compared and is copied on its own.
 * band_part does the cutting for both add and changed_damage. Row bounds are inclusive throughout.
 */
#include "frontend/damage.h"

#include <algorithm>

namespace kx98 {

namespace {
// The rows of band i that r covers, with r's columns; empty when none.
Rect band_part(const Rect& r, int i) {
  // For rows 10 to 40, band 1 gets rows 16 to 31 and band 2 gets 32 to 40.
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
  // Rows 10 to 40 touch bands 0 to 2. The index is not checked, so r must lie within the screen.
  for (int i = r.y0 / kBandRows; i <= r.y1 / kBandRows; ++i) bands[i].add(band_part(r, i));
}

void Damage::add(const Damage& d) {
  for (int i = 0; i < kBands; ++i) bands[i].add(d.bands[i]);
}

Damage Damage::whole_screen() {
  Damage d;
  d.add(Rect::whole_screen());
  return d;
}

Damage changed_damage(const pc98::Screen& a, const pc98::Screen& b, const Rect& within) {
  Damage d;
  if (within.empty()) return d;
  for (int i = within.y0 / Damage::kBandRows; i <= within.y1 / Damage::kBandRows; ++i)
    d.bands[i] = changed_rect(a, b, band_part(within, i));
  return d;
}

void copy_damage(const pc98::Screen& from, const Damage& d, pc98::Screen& to) {
  for (const Rect& r : d.bands) copy_rect(from, r, to);
}

}  // namespace kx98
