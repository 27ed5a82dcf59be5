#pragma once
// Where a screen changed, as one rectangle for each band of rows: what the window takes into
// its texture and scales. Changes that lie apart (letters falling on both sides of the logo)
// then cost their own pixels, not those of one rectangle around them all.
#include <array>
#include <cstdint>

#include "frontend/app/changed_rect.h"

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
};

// A picture of part of the screen that is written through a pointer (a window's texture, as
// SDL lends it): its first pixel, and rows `pitch` pixels apart.
struct Picture {
  uint32_t* pixels = nullptr;
  int pitch = 0;
};

// Brings `to`, a picture of `within` (its first pixel the rectangle's top left corner), up to
// `lines`, the screen's lines within.y0 … within.y1 whole (640 pixels each), where they are
// known to be alike outside `within`, and returns where they differed, band by band: one
// pass that compares and copies only what differs.
Damage update_picture(const uint32_t* lines, const Rect& within, const Picture& to);

}  // namespace kx98
