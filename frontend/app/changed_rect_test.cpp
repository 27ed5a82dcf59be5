/*
 * Checks the comparing and copying of screens against rectangles worked out by hand. The
 * parameterised cases paint single pixels on a uniform screen and compare in both directions, then
 * again inside a wider rectangle. The separate tests cover a full change, changes outside the
 * rectangle looked at, and a copy that must leave the rest alone.
 */
#include "frontend/app/changed_rect.h"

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
  Rect expected;
};

class ChangedRect : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedRect, HoldsEveryChangedPixelAndNoMore) {
  pc98::Screen before;
  std::fill(before.pixels.begin(), before.pixels.end(), 0x123456u);
  pc98::Screen after = before;
  for (const auto& [x, y] : GetParam().pixels)
    after.pixels[static_cast<size_t>(y) * kW + static_cast<size_t>(x)] = 0xFEDCBA;
  const Rect r = changed_rect(after, before);
  EXPECT_EQ(r, GetParam().expected);
  EXPECT_EQ(changed_rect(before, after), GetParam().expected) << "either way round";
  // Looking only inside a rectangle that holds every change finds the same.
  Rect around = GetParam().expected;
  if (!around.empty()) {
    // Widens by unequal margins, cut off at the screen's edges, so the search starts away from the
    // changed pixels: {100, 50} is looked for in 97..105 by 48..51.
    around.add(Rect{std::max(0, around.x0 - 3), std::max(0, around.y0 - 2),
                    std::min(kW - 1, around.x1 + 5), std::min(kH - 1, around.y1 + 1)});
  }
  EXPECT_EQ(changed_rect(after, before, around), GetParam().expected);
  // With no changed pixels the rectangle stays empty, and same_within answers true for that
  // without comparing.
  EXPECT_EQ(same_within(after, before, around), GetParam().pixels.empty());
}

// The corner cases reach the first and last pixel of a row and of the screen. In two_apart the
// right edge comes from the first pixel and the bottom edge from the last, so no single pixel
// gives the answer.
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

TEST(ChangedRect, EveryPixelChanged) {
  pc98::Screen a, b;
  std::fill(a.pixels.begin(), a.pixels.end(), 1u);
  std::fill(b.pixels.begin(), b.pixels.end(), 2u);
  EXPECT_EQ(changed_rect(a, b), Rect::whole_screen());
  EXPECT_TRUE(changed_rect(a, a).empty());
}

TEST(ChangedRect, LooksOnlyInsideTheRectangleGiven) {
  pc98::Screen a, b;
  b.pixels[static_cast<size_t>(10) * kW + 20] = 7;
  b.pixels[static_cast<size_t>(300) * kW + 500] = 7;
  EXPECT_EQ(changed_rect(a, b, Rect{0, 0, 99, 99}), (Rect{20, 10, 20, 10}));
  EXPECT_TRUE(changed_rect(a, b, Rect{}).empty());
  EXPECT_FALSE(same_within(a, b, Rect{20, 10, 20, 10}));
  // Columns 21 to 499 lie just between the changes at x 20 and x 500, so a bound off by one on
  // either side would fail here.
  EXPECT_TRUE(same_within(a, b, Rect{21, 0, 499, 399}));
}

TEST(ChangedRect, CopiesOnlyTheRectangle) {
  pc98::Screen from, to;
  std::fill(from.pixels.begin(), from.pixels.end(), 5u);
  copy_rect(from, Rect{8, 16, 15, 31}, to);
  // The screens still differ all around the copied block, so the bounding rectangle is the whole
  // screen although the block itself matches.
  EXPECT_EQ(changed_rect(from, to), (Rect{0, 0, kW - 1, kH - 1}));
  EXPECT_TRUE(same_within(from, to, Rect{8, 16, 15, 31}));
  // Against an untouched screen only the copied block differs, which shows that nothing was
  // written outside it.
  EXPECT_EQ(changed_rect(pc98::Screen{}, to), (Rect{8, 16, 15, 31}));
}

}  // namespace
}  // namespace kx98
