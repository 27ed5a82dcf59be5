/*
 * Keeps two palettes behind the same four ports and turns a pixel's palette number into a monitor
 * colour. In analog mode a write to A8h selects the entry that later green, red and blue accesses
 * reach, so it must come first. Digital accesses need no selection, since the port itself picks
 * the register. Reads of other ports give FFh, and writes to them are dropped.
 */
#include "machine/palette.h"

namespace pc98 {

namespace {
// Register slot (0 … 3 for A8h … AEh) of an even palette port, or -1.
int slot_of(uint16_t port) {
  switch (port) {
    case Palette::kPortIndex:
      return 0;
    case Palette::kPortGreen:
      return 1;
    case Palette::kPortRed:
      return 2;
    case Palette::kPortBlue:
      return 3;
    default:
      return -1;
  }
}
}  // namespace

void Palette::port_write(uint16_t port, uint8_t value) {
  const uint8_t level = value & 0x0F;
  switch (port) {
    case kPortIndex:
      index = value & 0x0F;
      break;
    case kPortGreen:
      analog[index].g = level;
      break;
    case kPortRed:
      analog[index].r = level;
      break;
    case kPortBlue:
      analog[index].b = level;
      break;
    default:
      break;
  }
}

uint8_t Palette::port_read(uint16_t port) const {
  switch (port) {
    case kPortIndex:
      return index;
    case kPortGreen:
      return analog[index].g;
    case kPortRed:
      return analog[index].r;
    case kPortBlue:
      return analog[index].b;
    default:
      return 0xFF;
  }
}

void Palette::digital_write(uint16_t port, uint8_t value) {
  const int slot = slot_of(port);
  // 77h drops bits 3 and 7, leaving one 3-bit colour per nibble.
  if (slot >= 0) digital[slot] = value & 0x77;
}

uint8_t Palette::digital_read(uint16_t port) const {
  const int slot = slot_of(port);
  return slot >= 0 ? digital[slot] : 0xFF;
}

uint8_t Palette::digital_colour(int i) const {
  // Index → (register slot, upper nibble?): 3,7 in A8h; 1,5 in AAh; 2,6 in ACh; 0,4 in AEh.
  static constexpr int kSlot[8] = {3, 1, 2, 0, 3, 1, 2, 0};
  // With the default 37h in slot 0, index 3 takes the upper nibble, 3, and index 7 the lower, 7.
  const uint8_t reg = digital[kSlot[i & 7]];
  return (i & 4) ? (reg & 0x07) : ((reg >> 4) & 0x07);
}

uint32_t Palette::rgb(int i, bool analog_mode) const {
  if (analog_mode) {
    const Levels& l = analog[i & 15];
    // 17 spreads 0 … 15 evenly over 0 … 255, as 15 * 17 = 255.
    return (uint32_t{l.r} * 17u << 16) | (uint32_t{l.g} * 17u << 8) | (uint32_t{l.b} * 17u);
  }
  const uint8_t c = digital_colour(i & 7);
  return ((c & 2) ? 0xFF0000u : 0u) | ((c & 4) ? 0x00FF00u : 0u) | ((c & 1) ? 0x0000FFu : 0u);
}

}  // namespace pc98
