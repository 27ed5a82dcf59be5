// The logo palette and the registration of the sixteen pictures.
#include <cstdint>

#include "opening/opening.h"
#include "platform/platform.h"

namespace opening {

namespace {

// Twelve band colours (six bluish, lighter towards the middle; six greenish, darker downwards)
// and the grey ramp of the pictures, as 4-bit levels: red, green, blue.
constexpr uint8_t kLogoPalette[16][3] = {
    {3, 5, 7},  {4, 6, 8},  {5, 7, 9},    {6, 8, 10},   {7, 9, 11}, {9, 11, 13},
    {9, 13, 9}, {8, 12, 8}, {7, 11, 7},   {6, 10, 6},   {5, 9, 5},  {3, 7, 3},
    {0, 0, 0},  {8, 8, 8},  {12, 12, 12}, {15, 15, 15},
};

constexpr uint16_t kPictureSize = 0x0420;  // 4 bytes (32 pixels) wide, 32 lines high
constexpr int kPictureBytes = 512;

}  // namespace

void art_setup() {
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) PaletteTable[i][c] = kLogoPalette[i][c];
  }
  // Registered first, so picture k becomes pattern k; a failed registration is not examined.
  for (int k = 0; k < 16; ++k) pattern_define(kPictureSize, PatternBank + kPictureBytes * k, 0);
}

}  // namespace opening
