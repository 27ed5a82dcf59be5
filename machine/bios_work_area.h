#pragma once
// The BIOS work area at 0000:0400-05FF.
#include <array>
#include <cstdint>

namespace pc98 {

class BiosWorkArea {
 public:
  static constexpr uint16_t kBase = 0x0400;
  static constexpr uint16_t kSize = 0x0200;
  // The byte whose bit 5 the kit marks while a program owns the display.
  static constexpr uint16_t kDisplayFlagByte = 0x0500;

  // Addresses outside 0400h-05FFh read as 0 and ignore writes.
  uint8_t read(uint16_t address) const;
  void write(uint16_t address, uint8_t value);

  std::array<uint8_t, kSize> bytes{};
};

}  // namespace pc98
