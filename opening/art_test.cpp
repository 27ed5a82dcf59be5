// art_setup on the model: the logo palette it leaves for the scaling, and the pictures it
// registers, each under its own number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine/machine.h"
#include "opening/opening.h"
#include "opening/test_machine.h"
#include "platform/platform.h"

namespace {

using opening::testing::run_on_machine;

// The logo palette as 4-bit levels: red, green, blue.
constexpr uint8_t kLogoLevels[16][3] = {
    {3, 5, 7},  {4, 6, 8},  {5, 7, 9},    {6, 8, 10},   {7, 9, 11}, {9, 11, 13},
    {9, 13, 9}, {8, 12, 8}, {7, 11, 7},   {6, 10, 6},   {5, 9, 5},  {3, 7, 3},
    {0, 0, 0},  {8, 8, 8},  {12, 12, 12}, {15, 15, 15},
};

// Colour of pixel (x, y) of picture k, read from the bank's planes.
int bank_pixel(int k, int x, int y) {
  int colour = 0;
  for (int p = 0; p < 4; ++p) {
    if (opening::PatternBank[512 * k + 128 * p + 4 * y + x / 8] & (0x80 >> (x % 8))) {
      colour |= 1 << p;
    }
  }
  return colour;
}

TEST(ArtSetup, LeavesTheLogoPaletteInItsFourBitForm) {
  pc98::Machine machine;
  run_on_machine(machine, [&] {
    opening::art_setup();
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(PaletteTable[i][c], kLogoLevels[i][c]) << "entry " << i << " component " << c;
      }
    }
  });
}

// Drawn over a page of colour 7 (in no picture), each pattern shows exactly its own picture:
// picture k is pattern k, and colour 0 is transparent.
TEST(ArtSetup, RegistersPictureKAsPatternK) {
  pc98::Machine machine;
  run_on_machine(machine, [&] {
    opening::art_setup();
    ASSERT_EQ(machine.patterns.count(), 16);
    for (int k = 0; k < 16; ++k) {
      SCOPED_TRACE("pattern " + std::to_string(k));
      machine.gfx.clear_draw_page(7);
      pattern_draw(64, 32, k);
      int wrong = 0;
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          const int want = bank_pixel(k, x, y) == 0 ? 7 : bank_pixel(k, x, y);
          wrong += machine.gfx.pixel(machine.gfx.draw_page, 64 + x, 32 + y) != want;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  });
}

}  // namespace
