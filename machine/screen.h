#pragma once
// The composed screen: what the monitor shows at this moment, 640 x 400 RGB.
#include <cstdint>
#include <vector>

namespace pc98 {

class Machine;
class Font;

struct Screen {
  static constexpr int kWidth = 640, kHeight = 400;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight);  // 0x00RRGGBB
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * kWidth + x]; }
};

// The displayed graphics page through the palette, under the text layer (attributes, blink
// phase of the machine's clock, full-width characters, cursor).
void compose_screen(const Machine& machine, const Font& font, Screen& out);

}  // namespace pc98
