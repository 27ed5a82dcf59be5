#pragma once
// The recorder's screens as colour numbers (pc98::IndexedScreen): where two of them differ,
// judged by the colours their numbers mean in each one's table, so that a fade (a new table
// over the same numbers) differs wherever its colours changed, and two numbers of one colour
// (the palette's black and the text's) are alike.
#include <array>
#include <cstddef>
#include <cstdint>

#include "frontend/app/changed_rect.h"
#include "machine/screen.h"

namespace kx98 {

// How the numbers of screen a compare with those of screen b: each number of either as the
// first number of a that means its colour (or one of its own beyond them), so that two pixels
// show the same colour exactly when their numbers match.
class ColourMatch {
 public:
  ColourMatch(const pc98::IndexedScreen& a, const pc98::IndexedScreen& b);

  // Whether both tables are one: then equal numbers are always alike.
  bool same_table() const { return same_table_; }
  // Bit k set where p[k] (a number of a, in a's pixels) and q[k] (of b, in b's) show different
  // colours, for k < n (at most 64).
  uint64_t differ_bits(const uint8_t* p, const uint8_t* q, size_t n) const;

  // Each number of a and of b, for lookups of 32 entries (the last 8 never used).
  alignas(32) std::array<uint8_t, 32> of_a{}, of_b{};

 private:
  bool same_table_;
  // 64 bytes before the end of each screen's pixels: up to there, 64 can be read at once.
  const uint8_t *a_last64_, *b_last64_;
};

// The smallest rectangle inside `within` that holds every pixel where a and b show different
// colours; empty when none does.
Rect changed_rect(const pc98::IndexedScreen& a, const pc98::IndexedScreen& b, const Rect& within);
// Whether a and b show the same colours inside r.
bool same_within(const pc98::IndexedScreen& a, const pc98::IndexedScreen& b, const Rect& r);
// The numbers of r and the table from `from` into `to`.
void copy_rect(const pc98::IndexedScreen& from, const Rect& r, pc98::IndexedScreen& to);
// The colours of r of `from` into `to`.
void paint_rect(const pc98::IndexedScreen& from, const Rect& r, pc98::Screen& to);
// A composed screen of colours as numbers into a table of them in the order first seen; false
// when it shows more colours than a table holds (no screen of the machine does).
bool number_colours(const pc98::Screen& from, pc98::IndexedScreen& to);

}  // namespace kx98
