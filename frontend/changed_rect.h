#pragma once
// Where one screen differs from another: what the recorder stores of a frame and what the
// window draws again.
#include "machine/screen.h"

namespace kx98 {

// A rectangle of the machine's screen, corners inclusive; empty when x1 < x0.
struct Rect {
  int x0 = pc98::Screen::kWidth, y0 = pc98::Screen::kHeight, x1 = -1, y1 = -1;

  bool empty() const { return x1 < x0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  // Grows to hold r too.
  void add(const Rect& r);
  static Rect whole_screen() {
    return Rect{0, 0, pc98::Screen::kWidth - 1, pc98::Screen::kHeight - 1};
  }
  bool operator==(const Rect&) const = default;
};

// The smallest rectangle that holds every pixel where a and b differ; empty when none does.
Rect changed_rect(const pc98::Screen& a, const pc98::Screen& b);

}  // namespace kx98
