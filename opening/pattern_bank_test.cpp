// The PatternBank read back from its bytes: where each picture draws, in which colours, and the
// rules every letter glyph keeps so that the logo lines up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "opening/opening.h"

namespace {

using opening::PatternBank;

// Colour of pixel (x, y) of picture k, decoded the way the pattern service reads the planes.
int pixel(int k, int x, int y) {
  int colour = 0;
  for (int p = 0; p < 4; ++p) {
    const uint8_t byte = PatternBank[512 * k + 128 * p + 4 * y + x / 8];
    if (byte & (0x80 >> (x % 8))) colour |= 1 << p;
  }
  return colour;
}

struct Extent {
  int left = 32, right = -1, top = 32, bottom = -1;
  std::set<int> colours;
};

Extent extent(int k) {
  Extent e;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int c = pixel(k, x, y);
      if (c == 0) continue;
      e.left = std::min(e.left, x);
      e.right = std::max(e.right, x);
      e.top = std::min(e.top, y);
      e.bottom = std::max(e.bottom, y);
      e.colours.insert(c);
    }
  return e;
}

struct Layout {
  int picture, left, right, top, bottom;
  std::set<int> colours;
};

const std::set<int> kGlyphColours{12, 13, 14, 15};
const std::set<int> kPuffColours{14, 15};

const Layout kLayout[] = {
    {0, 0, 30, 0, 31, kGlyphColours},   {1, 0, 30, 8, 31, kGlyphColours},
    {2, 0, 30, 8, 31, kGlyphColours},   {3, 0, 30, 0, 31, kGlyphColours},
    {4, 0, 30, 8, 31, kGlyphColours},   {5, 0, 29, 0, 31, kGlyphColours},
    {6, 0, 28, 0, 31, kGlyphColours},   {7, 0, 28, 6, 31, kGlyphColours},
    {8, 0, 30, 0, 31, kGlyphColours},   {9, 0, 29, 0, 31, kGlyphColours},
    {10, 0, 29, 8, 31, kGlyphColours},  {11, 0, 24, 0, 31, kGlyphColours},
    {12, 0, 30, 0, 31, kGlyphColours},  {13, 0, 30, 0, 31, kGlyphColours},
    {14, 14, 30, 25, 30, kPuffColours}, {15, 3, 30, 23, 31, kPuffColours},
};

class PictureLayout : public testing::TestWithParam<Layout> {};

TEST_P(PictureLayout, UsesExactlyTheTabledColumnsLinesAndColours) {
  const Layout& want = GetParam();
  const Extent got = extent(want.picture);
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.right, want.right);
  EXPECT_EQ(got.top, want.top);
  EXPECT_EQ(got.bottom, want.bottom);
  EXPECT_EQ(got.colours, want.colours);
}

INSTANTIATE_TEST_SUITE_P(PatternBank, PictureLayout, testing::ValuesIn(kLayout),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return "Picture" + std::to_string(info.param.picture);
                         });

// Glyph rules that the layout table alone would let slip: the baseline and the empty column
// in every column range, and the face never bleeding into the background.
TEST(PatternBankGlyphs, StandOnLine31AndLeaveColumn31Empty) {
  for (int k = 0; k < 14; ++k) {
    bool on_baseline = false;
    for (int x = 0; x < 32; ++x) on_baseline |= pixel(k, x, 31) != 0;
    EXPECT_TRUE(on_baseline) << "glyph " << k;
    for (int y = 0; y < 32; ++y) EXPECT_EQ(pixel(k, 31, y), 0) << "glyph " << k << " line " << y;
  }
}

TEST(PatternBankGlyphs, FaceIsEnclosedByTheOutline) {
  // Light grey and white belong to the face, which the black outline closes off: they never
  // touch a transparent pixel or the cell's edge side by side.
  for (int k = 0; k < 14; ++k)
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const int c = pixel(k, x, y);
        if (c != 14 && c != 15) continue;
        const std::pair<int, int> sides[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (auto [nx, ny] : sides) {
          const bool inside = nx >= 0 && nx < 32 && ny >= 0 && ny < 32;
          EXPECT_TRUE(inside && pixel(k, nx, ny) != 0)
              << "glyph " << k << " face pixel " << x << "," << y << " is open";
        }
      }
}

}  // namespace
