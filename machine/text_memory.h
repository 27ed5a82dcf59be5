#pragma once
// Text VRAM: 16,384 bytes; the character plane (A000h) and, 8 KB further on, the attribute
// plane (A200h). Cell (col,row) is at offset 2·(80·row+col) in either plane.
#include <array>
#include <cstdint>

namespace pc98 {

class TextMemory {
 public:
  static constexpr int kSize = 16384;
  static constexpr int kAttrOffset = 0x2000;
  static constexpr int kCols = 80, kRows = 25;
  std::array<uint8_t, kSize> bytes{};

  static constexpr int cell_offset(int col, int row) { return 2 * (kCols * row + col); }
};

}  // namespace pc98
