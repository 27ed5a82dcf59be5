#include "frontend/record/indexed_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

namespace kx98 {
namespace {

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000;

// A screen of palette black (number 0) with what a case puts on it.
pc98::IndexedScreen black_screen() {
  pc98::IndexedScreen s;
  for (size_t k = 0; k < s.colours.size(); ++k) s.colours[k] = 0x010101u * static_cast<uint32_t>(k);
  s.colours[0] = kBlack;
  s.colours[pc98::IndexedScreen::kText] = kBlack;      // text black: the same colour
  s.colours[pc98::IndexedScreen::kText + 7] = kWhite;  // text white
  std::fill(s.indices.begin(), s.indices.end(), uint8_t{0});
  return s;
}

void put(pc98::IndexedScreen& s, int x, int y, int number) {
  s.indices[static_cast<size_t>(y) * pc98::Screen::kWidth + x] = static_cast<uint8_t>(number);
}

// Two screens differ where their pixels show different colours, whatever their numbers: the
// same number in a new table (a fade), two numbers of one colour, a colour under another
// number of another table, the last pixels of a row and of the screen.
TEST(IndexedScreens, DifferWhereTheColoursShownDiffer) {
  struct Case {
    const char* what;
    void (*change)(pc98::IndexedScreen& before, pc98::IndexedScreen& after);
    Rect expected;
  } cases[] = {
      {"a new colour for a number on screen",
       [](pc98::IndexedScreen& b, pc98::IndexedScreen& a) {
         put(b, 100, 10, 5), put(a, 100, 10, 5), put(b, 300, 20, 5), put(a, 300, 20, 5);
         a.colours[5] = kRed;
       },
       {100, 10, 300, 20}},
      {"a new colour for a number not on screen",
       [](pc98::IndexedScreen&, pc98::IndexedScreen& a) { a.colours[9] = kRed; },
       {}},
      {"text black over palette black",
       [](pc98::IndexedScreen&, pc98::IndexedScreen& a) {
         for (int x = 8; x < 16; ++x) put(a, x, 5, pc98::IndexedScreen::kText);
       },
       {}},
      {"a colour moved to another number and table",
       [](pc98::IndexedScreen& b, pc98::IndexedScreen& a) {
         put(b, 50, 50, 3), put(a, 50, 50, 11);
         a.colours[11] = b.colours[3];
         a.colours[3] = kRed;
       },
       {}},
      {"the last pixels of the last row, beside one alike",
       [](pc98::IndexedScreen& b, pc98::IndexedScreen& a) {
         put(a, 639, 399, pc98::IndexedScreen::kText + 7);
         put(a, 637, 399, 2), put(b, 637, 399, 2);
         put(a, 600, 399, pc98::IndexedScreen::kText), put(b, 600, 399, 0);
       },
       {639, 399, 639, 399}},
  };
  for (const Case& c : cases) {
    pc98::IndexedScreen before = black_screen(), after = black_screen();
    c.change(before, after);
    for (const Rect within : {Rect::whole_screen(), Rect{8, 3, 639, 399}, Rect{3, 0, 636, 399}}) {
      Rect expected = c.expected;
      if (!expected.empty() && (expected.x0 < within.x0 || expected.x1 > within.x1 ||
                                expected.y0 < within.y0 || expected.y1 > within.y1))
        continue;  // outside the part looked at
      EXPECT_EQ(changed_rect(after, before, within), expected) << c.what;
      EXPECT_EQ(changed_rect(before, after, within), expected) << c.what << ", either way round";
      EXPECT_EQ(same_within(after, before, within), expected.empty()) << c.what;
    }
  }
}

// A machine's screen of colours numbered back: every pixel its colour, at most a table of them.
TEST(IndexedScreens, NumberColoursKeepsEveryPixelOrRefusesTooMany) {
  pc98::Screen rgb;
  for (size_t i = 0; i < rgb.pixels.size(); ++i)
    rgb.pixels[i] = 0x030201u * static_cast<uint32_t>(i / 7 % pc98::IndexedScreen::kColours);
  pc98::IndexedScreen numbers;
  ASSERT_TRUE(number_colours(rgb, numbers));
  pc98::Screen back;
  paint_rect(numbers, Rect::whole_screen(), back);
  EXPECT_EQ(back.pixels, rgb.pixels);
  rgb.pixels[12345] = 0xABCDEF;  // one colour more than a table holds
  EXPECT_FALSE(number_colours(rgb, numbers));
}

}  // namespace
}  // namespace kx98
