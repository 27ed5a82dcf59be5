#pragma once
// What the BIOS display service (INT 18h) keeps of the CRT besides the console's own state
// (cursor, line count): the CRT mode byte and, with the C0A3h text-mode extension, its
// line-count register.
//
// Line counts the text-mode extensions accept are 20 to 25: the emulated text layer shows at
// most 25 rows of 16 dots. Other counts are refused and change nothing.
#include <cstdint>

#include "machine/config.h"

namespace pc98 {

struct CrtBios {
  static constexpr int kMinLines = 20, kMaxLines = 25;
  static constexpr uint16_t kC0a3Key = 0xC0A3, k5454Key = 0x5454;
  static constexpr uint8_t kMode20Lines = 0x01;     // CRT mode bit 0
  static constexpr uint8_t kModeExtPresent = 0x40;  // C0A3h probe answer
  static constexpr uint8_t kModeExtLines = 0x80;    // C0A3h: line count from the register

  void power_on(const Config& config);

  uint8_t mode = 0;    // last mode set; bit 0 is reported from the console's line count
  int ext_lines = 25;  // C0A3h line-count register (INT 18h AX = FF03h)
};

}  // namespace pc98
