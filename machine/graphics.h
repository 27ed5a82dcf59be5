#pragma once
// Graphics VRAM: two pages of four 32,000-byte bit planes (B, R, G, I), the display-page and
// drawing-page registers, the colour mode and the display switch.
#include <array>
#include <cstdint>

namespace pc98 {

class Graphics {
 public:
  static constexpr int kWidth = 640, kHeight = 400, kBytesPerLine = 80;
  static constexpr int kPlaneBytes = kBytesPerLine * kHeight;  // 32,000

  using Plane = std::array<uint8_t, kPlaneBytes>;
  std::array<std::array<Plane, 4>, 2> pages{};  // [page][plane]; bit 7 of a byte is the left pixel

  uint8_t display_page = 0;  // port A4h
  uint8_t draw_page = 0;     // port A6h
  bool analog = false;       // 16-colour (analog) mode; false: 8-colour (digital)
  bool display_on = true;    // graphics display started

  // Palette index of one pixel of a page.
  uint8_t pixel(int page, int x, int y) const;
};

}  // namespace pc98
