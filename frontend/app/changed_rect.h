#pragma once
// Where one screen differs from another: what the recorder stores of a frame and what the
// window draws again.
#include <cstdint>
#include <utility>

#include "machine/screen.h"

namespace kx98 {

// A rectangle of the machine's screen, corners inclusive; empty when x1 < x0.
using Rect = pc98::ScreenRect;

// The smallest rectangle that holds every pixel where a and b differ; empty when none does.
Rect changed_rect(const pc98::Screen& a, const pc98::Screen& b);
// The same when a and b are known to be alike outside `within`: only that part is looked at.
Rect changed_rect(const pc98::Screen& a, const pc98::Screen& b, const Rect& within);
// The first and last pixel of x0..x1 where rows p and q differ, when they are known to.
std::pair<int, int> differing_span(const uint32_t* p, const uint32_t* q, int x0, int x1);
// Whether a and b are alike inside r.
bool same_within(const pc98::Screen& a, const pc98::Screen& b, const Rect& r);
// The pixels of r from `from` into `to`.
void copy_rect(const pc98::Screen& from, const Rect& r, pc98::Screen& to);

}  // namespace kx98
