/*
 * Checks changed_rect on screens that differ at chosen pixels, at none or at all of them. Each
 * case starts from two equal screens, changes its pixels in one and compares the rectangle in both
 * argument orders.
 */
#include "frontend/changed_rect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kx98 {
namespace {

constexpr int kW = pc98::Screen::kWidth, kH = pc98::Screen::kHeight;

struct ChangeCase {
  const char* name;
  std::vector<std::pair<int, int>> pixels;  // (x, y) changed
  // Corners are inclusive, so a single pixel has x0 == x1 and y0 == y1; Rect{} is the empty
  // result.
  Rect expected;
};

class ChangedRect : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedRect, HoldsEveryChangedPixelAndNoMore) {
  pc98::Screen before;
  // The colour itself does not matter, only that it differs from the 0xFEDCBA written below.
  std::fill(before.pixels.begin(), before.pixels.end(), 0x123456u);
  pc98::Screen after = before;
  for (const auto& [x, y] : GetParam().pixels)
    after.pixels[static_cast<size_t>(y) * kW + static_cast<size_t>(x)] = 0xFEDCBA;
  const Rect r = changed_rect(after, before);
  EXPECT_EQ(r, GetParam().expected);
  EXPECT_EQ(changed_rect(before, after), GetParam().expected) << "either way round";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedRect,
    ::testing::Values(
        ChangeCase{"no_change", {}, Rect{}},
        ChangeCase{"one_pixel", {{100, 50}}, Rect{100, 50, 100, 50}},
        ChangeCase{"top_left", {{0, 0}}, Rect{0, 0, 0, 0}},
        ChangeCase{"bottom_right", {{kW - 1, kH - 1}}, Rect{kW - 1, kH - 1, kW - 1, kH - 1}},
        ChangeCase{"top_right_bottom_left", {{kW - 1, 0}, {0, kH - 1}}, Rect::whole_screen()},
        ChangeCase{"two_apart", {{300, 200}, {10, 20}, {40, 390}}, Rect{10, 20, 300, 390}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row differs at both its first and its last pixel, so neither end moves inward; a screen
// against itself gives an empty rectangle.
TEST(ChangedRect, EveryPixelChanged) {
  pc98::Screen a, b;
  std::fill(a.pixels.begin(), a.pixels.end(), 1u);
  std::fill(b.pixels.begin(), b.pixels.end(), 2u);
  EXPECT_EQ(changed_rect(a, b), Rect::whole_screen());
  EXPECT_TRUE(changed_rect(a, a).empty());
}

}  // namespace
}  // namespace kx98
