/*
 * Checks the pattern store by drawing onto a page and reading it back pixel by pixel. The fixture
 * fills the page with colour 5 and registers a 4-byte by 32-line picture as number 0, so tests
 * needing other pictures either clear the store first or expect number 1. Placement is compared
 * with a plain per-pixel model that knows nothing of shifts, words or carries. The remaining tests
 * use stores of their own to check numbering, the two limits and rejected input.
 */
#include "machine/pattern_store.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace pc98 {
namespace {

// A picture of w bytes by h lines whose pixel (px, py) has colour f(px, py).
template <typename F>
std::vector<uint8_t> picture(int w, int h, F colour_of) {
  std::vector<uint8_t> planes(static_cast<size_t>(4 * w * h), 0);
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < 8 * w; ++px) {
      // Bit k of the colour goes to plane k, and the leftmost of eight pixels to bit 7; page_pixel
      // reads back by the same convention.
      const int c = colour_of(px, py);
      for (int k = 0; k < 4; ++k)
        if ((c >> k) & 1)
          planes[static_cast<size_t>(k * w * h + py * w + px / 8)] |=
              static_cast<uint8_t>(0x80 >> (px % 8));
    }
  return planes;
}

uint8_t page_pixel(const Graphics::Page& page, int x, int y) {
  const int offset = y * Graphics::kBytesPerLine + x / 8;
  uint8_t c = 0;
  for (int k = 0; k < 4; ++k)
    c |= static_cast<uint8_t>(((page[k][offset] >> (7 - x % 8)) & 1) << k);
  return c;
}

// The colour every picture pixel has in these tests: never 0, and different for neighbours.
int test_colour(int px, int py) {
  // The remainder is 0 … 14, so colours are 1 … 15. A step right adds 7 and a step down adds 3,
  // neither a multiple of 15, so a picture shifted by one pixel is noticed.
  return 1 + (px * 7 + py * 3) % 15;
}

class PatternDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    fill_background();
    const auto pic = picture(4, 32, test_colour);
    ASSERT_EQ(store.define(4, 32, pic.data(), 0), 0);
  }

  // A background of colour 5 so that the untouched part is recognisable.
  void fill_background() {
    for (int k = 0; k < 4; ++k) page[k].fill(((5 >> k) & 1) ? 0xFF : 0x00);
  }

  // Every page pixel is the picture's where the linear placement puts it, background elsewhere.
  void expect_linear_placement(int x, int y, int w = 4, int h = 32) {
    // Starting from the background everywhere also catches pixels drawn outside the picture.
    std::vector<int> expected(Graphics::kWidth * Graphics::kHeight, 5);
    const int total = Graphics::kWidth * Graphics::kHeight;
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < 8 * w; ++px) {
        int linear = ((y + py) * Graphics::kWidth + x + px) % total;
        if (linear < 0) linear += total;
        expected[static_cast<size_t>(linear)] = test_colour(px, py);
      }
    int wrong = 0;
    // Stops after five mismatches, so a misplaced picture does not flood the log.
    for (int i = 0; i < total && wrong < 5; ++i) {
      const int got = page_pixel(page, i % Graphics::kWidth, i / Graphics::kWidth);
      if (got != expected[static_cast<size_t>(i)]) {
        ++wrong;
        ADD_FAILURE() << "at (" << x << "," << y << ") pixel " << i % Graphics::kWidth << ","
                      << i / Graphics::kWidth << " is " << got << ", expected "
                      << expected[static_cast<size_t>(i)];
      }
    }
  }

  Graphics::Page page{};
  PatternStore store;
};

TEST_F(PatternDraw, PlacesPicturesLinearlyInPageMemory) {
  struct Case {
    int x, y;
  };
  // These reach both drawing paths. At (615, 399) the first line starts at byte 399 * 80 + 76 =
  // 31996, where eight bytes no longer fit in the 32000-byte plane, so it is drawn byte by byte;
  // the next line wraps to byte 76 and uses words again.
  const Case cases[] = {
      {0, 0},
      {75, 0},
      {1, 1},
      {7, 13},
      {8, 100},
      {533, 300},
      // right edge: 608 fits, 609 … 615 spill onto the left of the following lines
      {608, 50},
      {609, 50},
      {612, 50},
      {615, 50},
      {639, 10},
      // bottom: lines past 399 continue at line 0
      {0, 368},
      {100, 380},
      {3, 399},
      {615, 399},
      {609, 384},
  };
  for (const Case& c : cases) {
    fill_background();
    ASSERT_TRUE(store.draw(page, c.x, c.y, 0));
    expect_linear_placement(c.x, c.y);
  }
}

TEST_F(PatternDraw, WidePicturesArePlacedTheSameWay) {
  const auto wide = picture(10, 3, test_colour);
  for (const int x : {0, 3, 560, 565, 637}) {
    for (const int y : {0, 200, 398}) {
      fill_background();
      store.clear();
      ASSERT_EQ(store.define(10, 3, wide.data(), 0), 0);
      ASSERT_TRUE(store.draw(page, x, y, 0));
      expect_linear_placement(x, y, 10, 3);
    }
  }
}

TEST_F(PatternDraw, SpillPastTheRightEdgeLandsAtTheStartOfTheNextLine) {
  ASSERT_TRUE(store.draw(page, 612, 20, 0));
  // Picture columns 28 … 31 of line 0 lie at x = 640 … 643: pixels 0 … 3 of line 21.
  for (int px = 28; px < 32; ++px)
    EXPECT_EQ(page_pixel(page, px - 28, 21), test_colour(px, 0)) << px;
  EXPECT_EQ(page_pixel(page, 4, 21), 5);
}

TEST_F(PatternDraw, ColourZeroIsTransparentAndColourTwelvePaints) {
  // Background 5 has bits 0 and 2 set, and 12 has bits 2 and 3. Getting 12 therefore needs bit 0
  // cleared by the mask, not merely the picture ORed in.
  store.clear();
  // Left half colour 0, right half colour 12 (black outline of the pictures).
  const auto pic = picture(2, 2, [](int px, int) { return px < 8 ? 0 : 12; });
  ASSERT_EQ(store.define(2, 2, pic.data(), 0), 0);
  ASSERT_TRUE(store.draw(page, 3, 0, 0));
  for (int x = 3; x < 11; ++x) EXPECT_EQ(page_pixel(page, x, 0), 5) << x;
  for (int x = 11; x < 19; ++x) EXPECT_EQ(page_pixel(page, x, 1), 12) << x;
}

TEST_F(PatternDraw, AnotherClearColourIsTransparentInstead) {
  store.clear();
  // The opaque pixels have colour 0 and so no plane bits at all; only the mask can make them
  // replace the background.
  const auto pic = picture(1, 1, [](int px, int) { return px < 4 ? 9 : 0; });
  ASSERT_EQ(store.define(1, 1, pic.data(), 9), 0);
  ASSERT_TRUE(store.draw(page, 0, 0, 0));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(page_pixel(page, x, 0), 5) << x;
  for (int x = 4; x < 8; ++x) EXPECT_EQ(page_pixel(page, x, 0), 0) << x;
}

TEST_F(PatternDraw, ThePictureIsCopiedAtRegistration) {
  auto pic = picture(1, 1, [](int, int) { return 15; });
  // Number 1, because SetUp has already registered number 0.
  ASSERT_EQ(store.define(1, 1, pic.data(), 0), 1);
  std::fill(pic.begin(), pic.end(), 0);
  ASSERT_TRUE(store.draw(page, 0, 0, 1));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(page_pixel(page, x, 0), 15);
}

TEST_F(PatternDraw, UnregisteredNumbersDrawNothing) {
  const Graphics::Page before = page;
  // Only number 0 exists, so 1 is the first number past the end.
  for (int n : {-1, 1, 2, 127, 1000}) EXPECT_FALSE(store.draw(page, 10, 10, n)) << n;
  EXPECT_EQ(page, before);
}

TEST(PatternStore, NumbersFollowRegistrationOrder) {
  PatternStore store;
  const auto pic = picture(4, 32, test_colour);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(store.define(4, 32, pic.data(), 0), k);
  EXPECT_EQ(store.count(), 16);
  store.clear();
  EXPECT_EQ(store.define(4, 32, pic.data(), 0), 0);
}

TEST(PatternStore, FailsWhenNoNumberIsLeft) {
  PatternStore store;
  const auto pic = picture(1, 1, test_colour);
  // Each picture takes 5 bytes, 640 in all, so the number limit is reached long before the memory
  // limit.
  for (int k = 0; k < PatternStore::kMaxPatterns; ++k)
    ASSERT_EQ(store.define(1, 1, pic.data(), 0), k);
  EXPECT_EQ(store.define(1, 1, pic.data(), 0), -1);
  EXPECT_EQ(store.count(), PatternStore::kMaxPatterns);
}

TEST(PatternStore, FailsWhenNoMemoryIsLeftAndStaysUsable) {
  PatternStore store;
  const auto big = picture(4, 32, test_colour);  // 640 bytes with its mask
  int defined = 0;
  while (store.define(4, 32, big.data(), 0) >= 0) ++defined;
  // 65536 / 640 gives 102 pictures, below the 128 numbers, so memory runs out first. They use
  // 65280 bytes and leave 256, enough for the 5-byte picture below.
  EXPECT_EQ(defined, static_cast<int>(PatternStore::kMemoryBytes / 640));
  EXPECT_LE(store.bytes_used(), PatternStore::kMemoryBytes);
  // A smaller picture that still fits gets the next number.
  const auto small = picture(1, 1, test_colour);
  EXPECT_EQ(store.define(1, 1, small.data(), 0), defined);
}

TEST(PatternStore, RejectsEmptyPictures) {
  PatternStore store;
  const auto pic = picture(1, 1, test_colour);
  EXPECT_EQ(store.define(0, 32, pic.data(), 0), -1);
  EXPECT_EQ(store.define(4, 0, pic.data(), 0), -1);
  EXPECT_EQ(store.define(1, 1, nullptr, 0), -1);
  // The first valid picture still gets number 0, so rejected ones used up no number.
  EXPECT_EQ(store.define(1, 1, pic.data(), 0), 0);
}

}  // namespace
}  // namespace pc98
