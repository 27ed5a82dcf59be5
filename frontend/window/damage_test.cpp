/*
 * Makes small changes to screens of one flat colour, runs update_picture on them, and checks the
 * bands it returns and the picture it leaves against results worked out by hand. The table of
 * cases compares the whole screen, a separate test compares a rectangle inside it, and another
 * drives both forms of Damage::add directly.
 */
#include "frontend/window/damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kx98 {
namespace {

constexpr int kW = pc98::Screen::kWidth, kH = pc98::Screen::kHeight;

struct DamageCase {
  const char* name;
  std::vector<std::pair<int, int>> pixels;  // (x, y) changed
  std::vector<std::pair<int, Rect>> bands;  // the bands that are not empty
};

class UpdatePicture : public ::testing::TestWithParam<DamageCase> {};

pc98::Screen filled(uint32_t rgb) {
  pc98::Screen s;
  std::fill(s.pixels.begin(), s.pixels.end(), rgb);
  return s;
}

TEST_P(UpdatePicture, EachBandHoldsItsChangedPixelsAndNoMore) {
  const pc98::Screen before = filled(0x123456u);
  pc98::Screen after = before;
  for (const auto& [x, y] : GetParam().pixels)
    after.pixels[static_cast<size_t>(y) * kW + static_cast<size_t>(x)] = 0xFEDCBA;
  Damage expected;
  // Bands a case does not name keep the default Rect, so the comparison below also fails when an
  // untouched band reports a change.
  for (const auto& [i, r] : GetParam().bands) expected.bands[static_cast<size_t>(i)] = r;

  // The picture is wider than the screen, as a texture's rows may be: what lies beyond the
  // screen's columns is never touched.
  constexpr int kPitch = kW + 24;
  // The filler colour occurs in neither screen, so a copy that ran past the last column would
  // show.
  std::vector<uint32_t> picture(static_cast<size_t>(kPitch) * kH, 0xABCDEFu);
  for (int y = 0; y < kH; ++y)
    std::copy_n(&before.pixels[static_cast<size_t>(y) * kW], kW,
                &picture[static_cast<size_t>(y) * kPitch]);

  const Damage d =
      update_picture(after.pixels.data(), Rect::whole_screen(), Picture{picture.data(), kPitch});
  for (int i = 0; i < Damage::kBands; ++i) EXPECT_EQ(d.bands[i], expected.bands[i]) << "band " << i;
  EXPECT_EQ(d.empty(), GetParam().pixels.empty());
  for (int y = 0; y < kH; ++y) {
    const uint32_t* row = &picture[static_cast<size_t>(y) * kPitch];
    ASSERT_TRUE(std::equal(row, row + kW, &after.pixels[static_cast<size_t>(y) * kW]))
        << "row " << y;
    ASSERT_TRUE(std::all_of(row + kW, row + kPitch, [](uint32_t p) { return p == 0xABCDEFu; }));
  }
}

// The band is y / 16: row 50 falls in band 3; rows 16 and 31 share band 1 and give one rectangle
// from column 5 to 600; rows 15 and 16 lie on either side of a border and stay two single pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatePicture,
    ::testing::Values(DamageCase{"no_change", {}, {}},
                      DamageCase{"one_pixel", {{100, 50}}, {{3, Rect{100, 50, 100, 50}}}},
                      DamageCase{
                          "apart_in_one_band", {{5, 16}, {600, 31}}, {{1, Rect{5, 16, 600, 31}}}},
                      DamageCase{"apart_in_two_bands",
                                 {{5, 15}, {600, 16}},
                                 {{0, Rect{5, 15, 5, 15}}, {1, Rect{600, 16, 600, 16}}}},
                      DamageCase{"corners",
                                 {{0, 0}, {kW - 1, kH - 1}},
                                 {{0, Rect{0, 0, 0, 0}},
                                  {Damage::kBands - 1, Rect{kW - 1, kH - 1, kW - 1, kH - 1}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Damage, ARectangleAddedLiesInTheBandsItCrosses) {
  Damage d;
  d.add(Rect{10, 20, 30, 40});  // bands 1 (rows 16-31) and 2 (rows 32-47)
  d.add(Rect{});
  EXPECT_EQ(d.bands[0], Rect{});
  EXPECT_EQ(d.bands[1], (Rect{10, 20, 30, 31}));
  EXPECT_EQ(d.bands[2], (Rect{10, 32, 30, 40}));
  EXPECT_EQ(d.bands[3], Rect{});
  Damage more;
  // Rows 45 to 50 split at row 48. Band 2 already holds columns 10-30 of rows 32-40 and takes in
  // columns 0-5 of rows 45-47, which makes columns 0-30 of rows 32-47.
  more.add(Rect{0, 45, 5, 50});
  d.add(more);
  EXPECT_EQ(d.bands[2], (Rect{0, 32, 30, 47}));
  EXPECT_EQ(d.bands[3], (Rect{0, 48, 5, 50}));
}

TEST(Damage, LooksOnlyWithinWhatItIsTold) {
  const pc98::Screen before = filled(0);
  pc98::Screen after = before;
  after.pixels[0] = 1;                                    // outside
  after.pixels[static_cast<size_t>(100) * kW + 200] = 1;  // inside
  // The picture of the rectangle alone, as SDL lends a locked part of a texture.
  pc98::Screen picture = before;
  // The lines start at row 90, column 0, but the picture starts at (150, 90). The changed pixel is
  // 50 columns into the rectangle, so it is reported at 150 + 50 = 200.
  const Damage d =
      update_picture(&after.pixels[static_cast<size_t>(90) * kW], Rect{150, 90, 250, 110},
                     Picture{&picture.pixels[static_cast<size_t>(90) * kW + 150], kW});
  Damage expected;
  expected.add(Rect{200, 100, 200, 100});
  EXPECT_EQ(d.bands, expected.bands);
  EXPECT_EQ(picture.pixels[0], 0u);
  EXPECT_EQ(picture.pixels[static_cast<size_t>(100) * kW + 200], 1u);
}

}  // namespace
}  // namespace kx98
