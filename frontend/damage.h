#pragma once
// Where a screen changed, as one rectangle for each band of rows: what the window takes into
// its texture and scales. Changes that lie apart (letters falling on both sides of the logo)
// then cost their own pixels, not those of one rectangle around them all.
#include <array>

#include "frontend/changed_rect.h"

namespace kx98 {

struct Damage {
  static constexpr int kBandRows = 16;
  static constexpr int kBands = pc98::Screen::kHeight / kBandRows;
  static_assert(kBands * kBandRows == pc98::Screen::kHeight);

  std::array<Rect, kBands> bands;  // band i: rows 16i to 16i+15, or empty

  bool empty() const;
  // Grows to hold r too (each band holds its part of r).
  void add(const Rect& r);
  void add(const Damage& d);
  static Damage whole_screen();
};

// Where a and b differ, band by band, when they are known to be alike outside `within`.
Damage changed_damage(const pc98::Screen& a, const pc98::Screen& b, const Rect& within);
// The pixels of every band's rectangle from `from` into `to`.
void copy_damage(const pc98::Screen& from, const Damage& d, pc98::Screen& to);

}  // namespace kx98
