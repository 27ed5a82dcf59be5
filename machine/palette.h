#pragma once
// The palette: 16 analog entries of 4-bit levels reached through ports A8h (entry number),
// AAh (green), ACh (red), AEh (blue); and the 8-colour digital palette.
#include <array>
#include <cstdint>

namespace pc98 {

class Palette {
 public:
  struct Levels {
    uint8_t r = 0, g = 0, b = 0;  // 0 … 15
  };
  std::array<Levels, 16> analog{};
  uint8_t index = 0;  // entry selected through port A8h

  void port_write(uint16_t port, uint8_t value);
  uint8_t port_read(uint16_t port) const;
};

}  // namespace pc98
