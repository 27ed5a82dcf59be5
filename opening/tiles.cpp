// The double-buffered tile renderer: pictures flag the 16x16 tiles they cover on the drawing
// page, and a page is put back to its band background tile by tile when it is drawn on again.
#include <cstdint>

#include "opening/opening.h"
#include "opening/state.h"
#include "platform/platform.h"

namespace opening {

// The acceptance window for a picture's top-left corner: a picture is drawn whole or not at all.
constexpr int16_t window_left = 0;
constexpr int16_t window_right = 632;
constexpr int16_t window_top = 0;
constexpr int16_t window_bottom = 384;

namespace {

constexpr int kGridCols = 40;
constexpr int kGridRows = 25;
constexpr int kColourRows = 24;  // row 24 lies under the frame's bottom border and has no band

}  // namespace

void tiles_init() {
  for (auto& map : state.DirtyMap) {
    for (int r = 0; r < kColourRows; ++r) {
      for (int k = 1; k <= 38; ++k) map[kGridCols * r + k] = 1;
    }
  }
  for (int r = 0; r < kColourRows; ++r) {
    for (int k = 1; k <= 38; ++k) {
      state.TileColourMap[kGridCols * r + k] = static_cast<uint8_t>(r / 2);
    }
  }
}

void sprite_put(int16_t x, int16_t y, int pattern) {
  if (!(x > window_left - 1 && x < window_right - 16 && y > window_top - 1 &&
        y < window_bottom - 16)) {
    return;
  }
  pattern_draw(x, y, pattern);
  const int k0 = x >> 4;
  const int r0 = y >> 4;
  uint8_t* map = state.DirtyMap[state.shown_page];
  // Flags are set blindly: a tile under several pictures is still repainted only once.
  for (int r = r0; r < r0 + 3 && r < kGridRows; ++r) {
    for (int k = k0; k < k0 + 3 && k < kGridCols; ++k) map[kGridCols * r + k] = 1;
  }
}

void page_flip() {
  set_draw_page(state.shown_page);
  state.shown_page = static_cast<int8_t>(state.shown_page ^ 1);
  set_show_page(state.shown_page);
  frame_pace();
  uint8_t* map = state.DirtyMap[state.shown_page];
  for (int r = 1; r <= 23; ++r) {
    for (int k = 1; k <= 38; ++k) {
      uint8_t& flag = map[kGridCols * r + k];
      if (flag != 0) {
        flag = 0;
        box_fill(static_cast<int16_t>(2 * k), static_cast<int16_t>(16 * r),
                 static_cast<int16_t>(2 * k + 1), static_cast<int16_t>(16 * r + 15),
                 state.TileColourMap[kGridCols * r + k]);
      }
    }
  }
}

}  // namespace opening
