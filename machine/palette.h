#pragma once
// The palette: 16 analog entries of 4-bit levels reached through ports A8h (entry number),
// AAh (green), ACh (red), AEh (blue); and the 8-colour digital palette, which in 8-colour mode
// answers on the same ports, two colours per port.
#include <array>
#include <cstdint>

namespace pc98 {

class Palette {
 public:
  static constexpr uint16_t kPortIndex = 0xA8, kPortGreen = 0xAA, kPortRed = 0xAC, kPortBlue = 0xAE;

  struct Levels {
    uint8_t r = 0, g = 0, b = 0;  // 0 … 15
  };
  std::array<Levels, 16> analog{};
  uint8_t index = 0;  // entry selected through port A8h

  // Digital palette registers as written to A8h, AAh, ACh, AEh in 8-colour mode: each holds the
  // colours of two indices, the upper nibble first: A8h 3 and 7, AAh 1 and 5, ACh 2 and 6,
  // AEh 0 and 4. A colour is 3 bits: green, red, blue (bit 2 … 0).
  static constexpr std::array<uint8_t, 4> kDigitalDefault{0x37, 0x15, 0x26, 0x04};
  std::array<uint8_t, 4> digital = kDigitalDefault;

  // Analog-mode port access.
  void port_write(uint16_t port, uint8_t value);
  uint8_t port_read(uint16_t port) const;
  // 8-colour-mode port access.
  void digital_write(uint16_t port, uint8_t value);
  uint8_t digital_read(uint16_t port) const;

  // The 3-bit GRB colour the digital palette gives index 0 … 7.
  uint8_t digital_colour(int index) const;
  // What the monitor shows for a pixel of palette index 0 … 15, as 0x00RRGGBB: analog levels
  // times 17, or in 8-colour mode the digital colour of the low three bits at full intensity.
  uint32_t rgb(int index, bool analog_mode) const;
};

}  // namespace pc98
