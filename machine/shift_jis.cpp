#include "machine/shift_jis.h"

namespace pc98 {

uint16_t sjis_to_jis(uint8_t lead, uint8_t trail) {
  // Each lead byte covers two JIS rows; trail bytes from 9Fh on select the second of them.
  int row = lead <= 0x9F ? (lead - 0x81) * 2 + 0x21 : (lead - 0xE0) * 2 + 0x5F;
  int col;
  if (trail >= 0x9F) {
    ++row;
    col = trail - 0x7E;
  } else if (trail >= 0x80) {
    col = trail - 0x20;  // 7Fh is not a trail byte, so 80h follows 7Eh
  } else {
    col = trail - 0x1F;
  }
  return static_cast<uint16_t>(((row & 0xFF) << 8) | (col & 0xFF));
}

void jis_to_sjis(int row, int cell, char out[2]) {
  const int s1 = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
  int s2;
  if (row & 1)
    s2 = cell + (cell >= 0x60 ? 0x20 : 0x1F);
  else
    s2 = cell + 0x7E;
  out[0] = static_cast<char>(s1);
  out[1] = static_cast<char>(s2);
}

}  // namespace pc98
