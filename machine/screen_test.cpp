/*
 * Checks, pixel by pixel, how graphics planes, palette, text memory and cursor are merged into one
 * 640 x 400 picture. The fixture owns bare devices, fills page 0 with colour 1 and hides the
 * cursor, so that whatever a test adds stands out against a flat background. A test writes pixels
 * or cells, composes, then compares blocks of the result with glyph rows of the same font or with
 * one colour; a device change shows only after the next compose. Two tests go a level lower and
 * give compose_region inputs built by hand. The last one drives a whole Machine, to tie blinking
 * to its retrace count.
 */
#include "machine/screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "machine/console.h"
#include "machine/font.h"
#include "machine/graphics.h"
#include "machine/machine.h"
#include "machine/palette.h"
#include "machine/text_memory.h"

namespace pc98 {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;
// Each level is multiplied by 17, which repeats its hex digit: 3 gives 0x33, 5 gives 0x55, 7 gives
// 0x77.
constexpr uint32_t kBackground = 0x335577;  // analog levels 3, 5, 7 of colour 1

class ComposeTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests can use font_ without checking
  // it.
  void SetUp() override {
    std::string error;
    font_ = Font::shared(&error);
    ASSERT_NE(font_, nullptr) << error;
    gfx_.analog = true;
    palette_.analog[1] = {3, 5, 7};
    fill_page(0, 1);
    // A visible cursor would draw into its cell and spoil the blocks compared there; tests about
    // the cursor turn it on themselves.
    console_.cursor_visible = false;
  }

  // Bit k of the colour goes to plane k, leftmost pixel in the highest bit. Pixel (43, 39) is byte
  // 39 * 80 + 5 = 3125, bit 0x80 >> 3 = 0x10. Planes whose colour bit is 0 have the pixel cleared,
  // so the old colour never mixes with the new one, and the seven neighbours keep theirs.
  void set_pixel(int page, int x, int y, int colour) {
    const int offset = y * Graphics::kBytesPerLine + x / 8;
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    Graphics::PageWrite w = gfx_.write_page(page);
    for (int k = 0; k < 4; ++k) {
      uint8_t& b = w.page()[k][offset];
      b = static_cast<uint8_t>(colour >> k & 1 ? b | bit : b & ~bit);
    }
  }
  void fill_page(int page, int colour) {
    Graphics::PageWrite w = gfx_.write_page(page);
    for (int k = 0; k < 4; ++k) w.page()[k].fill(colour >> k & 1 ? 0xFF : 0x00);
  }
  // Sets both character bytes but only the first attribute byte of the cell. The attribute lies
  // kAttrOffset above the character it belongs to.
  void put(int col, int row, uint8_t b0, uint8_t b1, uint8_t attr) {
    const int off = TextMemory::cell_offset(col, row);
    tvram_.bytes[off] = b0;
    tvram_.bytes[off + 1] = b1;
    tvram_.bytes[off + TextMemory::kAttrOffset] = attr;
  }
  // A full-width character as text memory holds it: two cells of the JIS code.
  void put_full(int col, int row, uint16_t jis, uint8_t attr) {
    // For 0x3441 the first cell gets 0x14, 0x41 and the second 0x94, 0x41: the row byte less 0x20,
    // with bit 7 marking the right half.
    const uint8_t hi = static_cast<uint8_t>((jis >> 8) - 0x20), lo = static_cast<uint8_t>(jis);
    put(col, row, hi, lo, attr);
    put(col + 1, row, hi | 0x80, lo, attr);
  }
  // Every call draws over the same screen_, so a test that needs an earlier picture has to copy
  // it.
  const Screen& compose(uint32_t vsync = 0) {
    compose_screen(ScreenSources{gfx_, palette_, tvram_, console_, vsync}, *font_, screen_);
    return screen_;
  }

  // The 8 x 16 block at pixel (x0, y0): each pixel either `on` or the background.
  void expect_pattern(int x0, int y0, const std::array<uint8_t, 16>& rows, uint32_t on,
                      uint32_t off) {
    // A failed ASSERT leaves only this helper: one block reports its first wrong pixel and the
    // test goes on with its next check.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(screen_.at(x0 + x, y0 + y), rows[y] & (0x80 >> x) ? on : off)
            << "pixel (" << x0 + x << "," << y0 + y << ")";
  }
  void expect_block(int x0, int y0, int w, int h, uint32_t colour) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        ASSERT_EQ(screen_.at(x, y), colour) << "pixel (" << x << "," << y << ")";
  }

  const Font* font_ = nullptr;
  Graphics gfx_;
  Palette palette_;
  TextMemory tvram_;
  Console console_;
  Screen screen_;
};

TEST_F(ComposeTest, AnalogLevelsAreScaledBy17) {
  struct Case {
    int index;
    Palette::Levels levels;
    uint32_t rgb;
  } cases[] = {
      {0, {0, 0, 0}, 0x000000},   {2, {15, 0, 0}, 0xFF0000}, {4, {0, 15, 0}, 0x00FF00},
      {8, {0, 0, 15}, 0x0000FF},  {9, {1, 2, 3}, 0x112233},  {15, {15, 15, 15}, 0xFFFFFF},
      {13, {8, 4, 12}, 0x8844CC},
  };
  // Each case gets its own pixel at x = 100 + index, so all seven can be checked after a single
  // compose. For index 13 the levels 8, 4, 12 become 0x88, 0x44, 0xCC.
  for (const Case& c : cases) {
    palette_.analog[c.index] = c.levels;
    set_pixel(0, 100 + c.index, 200, c.index);
  }
  compose();
  for (const Case& c : cases) EXPECT_EQ(screen_.at(100 + c.index, 200), c.rgb) << c.index;
  // The pixel left of the group shares a plane byte with those at 100 to 103 and must still be
  // colour 1.
  EXPECT_EQ(screen_.at(99, 200), kBackground);
}

TEST_F(ComposeTest, EachPixelOfAByteTakesItsOwnColour) {
  // Eight neighbouring pixels of one byte column in eight different colours, in both halves of
  // the screen: catches a plane or bit order mix-up.
  for (int i = 0; i < 16; ++i) palette_.analog[i] = {uint8_t(i), uint8_t(15 - i), uint8_t(i / 2)};
  // x = 320 begins byte column 40 and x = 632 the last one, 79. The first group runs through
  // colours 8 to 15 and the second through 7 down to 0, so all sixteen are used, in opposite
  // orders.
  for (int x = 0; x < 8; ++x) {
    set_pixel(0, 320 + x, 0, x + 8);
    set_pixel(0, 632 + x, 399, 7 - x);
  }
  compose();
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(screen_.at(320 + x, 0), palette_.rgb(x + 8, true)) << x;
    EXPECT_EQ(screen_.at(632 + x, 399), palette_.rgb(7 - x, true)) << x;
  }
}

// Every pixel its own colour whatever part of the screen is composed: regions from one byte
// column wide to the whole width, at even and odd columns (the work goes by one, two and
// sixteen columns), over random planes; nothing outside the region is written.
TEST_F(ComposeTest, ARegionIsComposedAsTheWholeScreenIsAndNothingAround) {
  for (int i = 0; i < 16; ++i)
    palette_.analog[i] = {uint8_t(i), uint8_t((i * 7) & 15), uint8_t((i * 11) & 15)};
  // A fixed seed keeps the planes the same on every run, so a failure can be repeated.
  uint32_t seed = 1;
  Graphics::PageWrite w = gfx_.write_page(0);
  for (auto& plane : w.page())
    for (uint8_t& b : plane) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
  const Screen whole = compose();
  uint32_t rgb[16];
  for (int i = 0; i < 16; ++i) rgb[i] = palette_.rgb(i, true);
  const auto& page = gfx_.page(0);
  // The text planes are the fixture's own; 25 is the line count, -1 stands for no cursor cell, and
  // the last value shows blinking characters.
  const ScreenInputs in{true,
                        rgb,
                        {page[0].data(), page[1].data(), page[2].data(), page[3].data()},
                        tvram_.bytes.data(),
                        tvram_.bytes.data() + TextMemory::kAttrOffset,
                        25,
                        -1,
                        true};
  const int widths[] = {1, 2, 3, 15, 16, 17, 18, 31, 32, 33, 47, 79, 80};
  int wrong = 0;
  // The starts are columns 0, 1, 2, 5 and the one that ends at the right edge. Starts that do not
  // fit are skipped: with a width of 79, column 1 is used and column 2 would need 81 columns.
  for (const int w : widths)
    for (const int c0 : {0, 1, 2, 5, 80 - w}) {
      if (c0 + w > 80) continue;
      // Both ends are inclusive. Column 5 with width 17 gives x from 40 to 175, and y from 16 to
      // 47 covers two text rows.
      const ScreenRect r{c0 * 8, 16, (c0 + w) * 8 - 1, 47};
      Screen out;
      // No composed pixel can have this colour: scaled levels repeat one hex digit in each byte,
      // and AB does not. A pixel left out inside the region or written outside it is therefore
      // counted.
      std::fill(out.pixels.begin(), out.pixels.end(), 0xABCDEFu);
      compose_region(in, *font_, r, out);
      for (int y = 0; y < Screen::kHeight; ++y)
        for (int x = 0; x < Screen::kWidth; ++x) {
          const bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
          wrong += out.at(x, y) != (inside ? whole.at(x, y) : 0xABCDEFu);
        }
    }
  // Mismatches are counted and checked once, since one failed check for each of 256000 pixels per
  // region would bury the result.
  EXPECT_EQ(wrong, 0);
}

// The colour numbers through their table show what the RGB screen shows, pixel for pixel:
// graphics under text of every attribute, full-width characters, the cursor on a cell that
// shows nothing, blink phases, 20 lines, a stopped display; and a region writes only itself.
TEST_F(ComposeTest, ColourNumbersShowWhatTheColoursShow) {
  for (int i = 0; i < 16; ++i)
    palette_.analog[i] = {uint8_t((i * 5) & 15), uint8_t(i), uint8_t((i * 3) & 15)};
  uint32_t seed = 7;
  {
    Graphics::PageWrite w = gfx_.write_page(0);
    for (auto& plane : w.page())
      for (uint8_t& b : plane) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
  }
  // 256 cells fill rows 0 to 2 and sixteen cells of row 3, the cell number serving as attribute,
  // so every attribute value occurs once.
  for (int cell = 0; cell < 256; ++cell)
    put(cell % 80, cell / 80, static_cast<uint8_t>('A' + cell % 26), 0, static_cast<uint8_t>(cell));
  put_full(10, 5, 0x3042, 0xC5);
  put(30, 6, 'x', 0, 0x00);  // shows nothing: the cursor alone, white
  uint32_t rgb[16];
  for (int i = 0; i < 16; ++i) rgb[i] = palette_.rgb(i, true);
  const auto& page = gfx_.page(0);
  struct Case {
    bool display_on;
    int lines;
    bool phase_shown;
    ScreenRect r;
  } cases[] = {
      {true, 25, true, ScreenRect::whole_screen()}, {true, 25, false, ScreenRect::whole_screen()},
      {true, 20, true, ScreenRect::whole_screen()}, {false, 25, true, ScreenRect::whole_screen()},
      {true, 25, true, {8, 16, 143, 111}},  // 17 columns: sixteen at once, then one
  };
  // The RGB reference is composed whole in each case, while the numbers are composed only in the
  // case's region. The cursor cell is 6 * 80 + 30 = 510, where the 'x' that shows nothing was put.
  for (const Case& c : cases) {
    const ScreenInputs in{c.display_on,
                          rgb,
                          {page[0].data(), page[1].data(), page[2].data(), page[3].data()},
                          tvram_.bytes.data(),
                          tvram_.bytes.data() + TextMemory::kAttrOffset,
                          c.lines,
                          6 * 80 + 30,
                          c.phase_shown};
    Screen colours;
    compose_region(in, *font_, ScreenRect::whole_screen(), colours);
    IndexedScreen numbers;
    std::fill(numbers.indices.begin(), numbers.indices.end(), uint8_t{0xEE});
    compose_region(in, *font_, c.r, numbers);
    int wrong = 0;
    for (int y = 0; y < Screen::kHeight; ++y)
      for (int x = 0; x < Screen::kWidth; ++x) {
        const uint8_t n = numbers.indices[static_cast<size_t>(y) * Screen::kWidth + x];
        // The range check comes first, so at() looks up only numbers that lie within the table.
        // Outside the region the fill value must have survived.
        if (x >= c.r.x0 && x <= c.r.x1 && y >= c.r.y0 && y <= c.r.y1)
          wrong += n >= IndexedScreen::kColours || numbers.at(x, y) != colours.at(x, y);
        else
          wrong += n != 0xEE;
      }
    EXPECT_EQ(wrong, 0) << "display " << c.display_on << ", " << c.lines << " lines, phase "
                        << c.phase_shown << ", region from " << c.r.x0 << "," << c.r.y0;
  }
}

// Drawing to page 1 must not bring it into view: the first compose still shows page 0, and only
// display_page changes that.
TEST_F(ComposeTest, ShowsTheDisplayPage) {
  palette_.analog[2] = {15, 0, 0};
  fill_page(1, 2);
  gfx_.draw_page = 1;
  compose();
  EXPECT_EQ(screen_.at(0, 0), kBackground);
  EXPECT_EQ(screen_.at(639, 399), kBackground);
  gfx_.display_page = 1;
  gfx_.draw_page = 0;
  compose();
  EXPECT_EQ(screen_.at(0, 0), 0xFF0000u);
  EXPECT_EQ(screen_.at(639, 399), 0xFF0000u);
}

// The switch blanks the graphics alone; the character at column 10, row 3 still appears at pixel
// (80, 48).
TEST_F(ComposeTest, StoppedDisplayShowsBlackUnderTheText) {
  gfx_.display_on = false;
  put(10, 3, 'A', 0, 0xE1);
  compose();
  EXPECT_EQ(screen_.at(0, 0), kBlack);
  EXPECT_EQ(screen_.at(639, 399), kBlack);
  expect_pattern(80, 48, font_->half('A'), kWhite, kBlack);
}

TEST_F(ComposeTest, DigitalModeUsesEightColoursAndIgnoresTheFourthPlane) {
  gfx_.analog = false;
  // Analog entry 9 is given a colour that would be noticed if digital mode read the analog
  // palette.
  palette_.analog[9] = {1, 1, 1};
  // Index 9 is 1001 in binary; without its top bit it is 001, colour 1.
  set_pixel(0, 0, 0, 9);  // plane 3 set: shows as colour 1
  set_pixel(0, 1, 0, 6);
  set_pixel(0, 2, 0, 0);
  compose();
  EXPECT_EQ(screen_.at(0, 0), 0x0000FFu);  // blue
  EXPECT_EQ(screen_.at(1, 0), 0xFFFF00u);  // red + green
  EXPECT_EQ(screen_.at(2, 0), kBlack);
  EXPECT_EQ(screen_.at(3, 0), 0x0000FFu);  // the page's colour 1
  // The digital palette decides what an index shows: index 1 (upper nibble of AAh) as white.
  palette_.digital[1] = 0x75;
  compose();
  EXPECT_EQ(screen_.at(0, 0), kWhite);
}

// A space and a zero code both count as blank, whatever their colour. Columns 5 to 7 of row 2 make
// the 24 x 16 block at (40, 32).
TEST_F(ComposeTest, BlankCellsWithoutReverseShowTheGraphics) {
  put(5, 2, ' ', 0, 0xE1);
  put(6, 2, 0, 0, 0xE1);
  put(7, 2, ' ', 0, 0x41);  // red, blinking not set: still transparent
  compose();
  expect_block(40, 32, 24, 16, kBackground);
  // a pixel of another colour under the blank cell is seen too
  set_pixel(0, 8 * 5 + 3, 16 * 2 + 7, 0);
  compose();
  EXPECT_EQ(screen_.at(43, 39), kBlack);
}

// 0x05 is "shown" (0x01) with reverse (0x04) and colour bits 0, black. Black is a real text colour
// here, so the cell must cover the graphics instead of letting them through.
TEST_F(ComposeTest, ReversedBlackCellIsAnOpaqueBlock) {
  put(0, 0, ' ', 0, 0x05);
  put(79, 24, 0, 0, 0x05);
  compose();
  expect_block(0, 0, 8, 16, kBlack);
  expect_block(632, 384, 8, 16, kBlack);
  EXPECT_EQ(screen_.at(8, 0), kBackground);
}

// The upper three attribute bits choose the colour: 0x20 adds blue, 0x40 red and 0x80 green. 0xC1
// is thus red and green, yellow, with the lowest bit making it visible.
TEST_F(ComposeTest, CharacterPixelsTakeTheAttributeColour) {
  struct Case {
    uint8_t attr;
    uint32_t rgb;
  } cases[] = {{0x01, 0x000000}, {0x21, 0x0000FF}, {0x41, 0xFF0000}, {0x61, 0xFF00FF},
               {0x81, 0x00FF00}, {0xA1, 0x00FFFF}, {0xC1, 0xFFFF00}, {0xE1, 0xFFFFFF}};
  for (size_t i = 0; i < std::size(cases); ++i) put(static_cast<int>(i), 4, 'W', 0, cases[i].attr);
  compose();
  for (size_t i = 0; i < std::size(cases); ++i)
    expect_pattern(8 * static_cast<int>(i), 64, font_->half('W'), cases[i].rgb, kBackground);
}

// With reverse, the pixels outside the glyph are painted and the glyph's own pixels let the
// graphics show, so the expected rows are the inverted ones.
TEST_F(ComposeTest, ReverseCutsTheGlyphOutOfAColouredCell) {
  put(3, 1, 'K', 0, 0xE5);
  compose();
  std::array<uint8_t, 16> inverted;
  for (int y = 0; y < 16; ++y) inverted[y] = static_cast<uint8_t>(~font_->half('K')[y]);
  expect_pattern(24, 16, inverted, kWhite, kBackground);
}

TEST_F(ComposeTest, FullWidthCharacterSpansTwoCells) {
  put_full(10, 5, 0x3441, 0xE1);  // 漢
  put_full(12, 5, 0x242A, 0xC1);  // お, yellow
  compose();
  for (auto [col, jis, colour] :
       {std::tuple{10, 0x3441, kWhite}, std::tuple{12, 0x242A, 0xFFFF00u}}) {
    // A row of a full-width glyph has 16 bits: the high byte belongs to the left cell and the low
    // byte to the right one.
    const auto& g = font_->full(static_cast<uint16_t>(jis));
    std::array<uint8_t, 16> left, right;
    for (int y = 0; y < 16; ++y) {
      left[y] = static_cast<uint8_t>(g[y] >> 8);
      right[y] = static_cast<uint8_t>(g[y]);
    }
    expect_pattern(8 * col, 80, left, colour, kBackground);
    expect_pattern(8 * col + 8, 80, right, colour, kBackground);
  }
  // The glyph is really there (a blank one would make the comparison above empty).
  int lit = 0;
  for (int y = 80; y < 96; ++y)
    for (int x = 80; x < 96; ++x) lit += screen_.at(x, y) == kWhite;
  EXPECT_GT(lit, 30);
}

TEST_F(ComposeTest, BlinkingCharacterShowsInOnePhaseOnly) {
  put(0, 0, 'B', 0, 0xE3);  // blinking
  put(1, 0, 'B', 0, 0xE1);  // steady, for comparison
  put(2, 0, 'B', 0, 0xE7);  // blinking reversed: a plain block while hidden
  struct Case {
    uint32_t vsync;
    // The phase turns every 32 retraces and is shown when count / 32 is even: 31 / 32 = 0 shows,
    // 63 / 32 = 1 hides, 95 / 32 = 2 shows, and 0xFFFF / 32 = 2047 hides.
    bool shown;
  } cases[] = {{0, true},  {31, true}, {32, false}, {63, false},
               {64, true}, {95, true}, {96, false}, {0xFFFF, false}};
  for (const Case& c : cases) {
    compose(c.vsync);
    SCOPED_TRACE(c.vsync);
    // While hidden, the expected rows are all zero, so the whole cell must show the graphics.
    expect_pattern(0, 0, c.shown ? font_->half('B') : std::array<uint8_t, 16>{}, kWhite,
                   kBackground);
    expect_pattern(8, 0, font_->half('B'), kWhite, kBackground);
    if (c.shown) {
      std::array<uint8_t, 16> inverted;
      for (int y = 0; y < 16; ++y) inverted[y] = static_cast<uint8_t>(~font_->half('B')[y]);
      expect_pattern(16, 0, inverted, kWhite, kBackground);
    } else {
      // Only the glyph blinks away; with nothing left to cut out, the reversed cell is solid.
      expect_block(16, 0, 8, 16, kWhite);
    }
  }
}

// Without bit 0 neither colour, reverse nor underline has an effect. Three single cells and one
// full-width character make five columns, 40 pixels.
TEST_F(ComposeTest, SecretCellsShowNothing) {
  put(0, 3, 'A', 0, 0xE0);
  put(1, 3, ' ', 0, 0x04);  // reverse without "shown"
  put(2, 3, 'U', 0, 0xE8);  // underline without "shown"
  put_full(3, 3, 0x3441, 0xE0);
  compose();
  expect_block(0, 48, 40, 16, kBackground);
}

TEST_F(ComposeTest, UnderlineIsTheGlyphsBottomLine) {
  put(0, 2, ' ', 0, 0xE9);
  put(1, 2, 'g', 0, 0x89);
  compose();
  expect_block(0, 32, 8, 15, kBackground);
  expect_block(0, 47, 8, 1, kWhite);
  std::array<uint8_t, 16> g = font_->half('g');
  g[15] = 0xFF;
  expect_pattern(8, 32, g, 0x00FF00, kBackground);
}

TEST_F(ComposeTest, CursorIsABlinkingUnderlineAtItsCell) {
  console_.cursor_x = 7;
  console_.cursor_y = 3;
  console_.cursor_visible = true;
  compose(0);
  expect_block(56, 48, 8, 14, kBackground);
  expect_block(56, 62, 8, 2, kWhite);
  compose(kBlinkRetraces);
  expect_block(56, 48, 8, 16, kBackground);
  // Over a reversed cell the cursor lines are cut out of the block.
  put(7, 3, ' ', 0, 0x45);
  compose(0);
  expect_block(56, 48, 8, 14, 0xFF0000);
  expect_block(56, 62, 8, 2, kBackground);
  console_.cursor_visible = false;
  compose(0);
  expect_block(56, 48, 8, 16, 0xFF0000);
}

// Glyphs keep their 16 lines at the top of a 20-pixel row, leaving four lines of graphics beneath:
// row 1 has its glyph at 20 to 35 and the gap at 36 to 39.
TEST_F(ComposeTest, TwentyLineModeHasRowsOfTwentyPixels) {
  console_.lines = 20;
  put(4, 1, 'A', 0, 0xE1);
  put(0, 19, ' ', 0, 0x05);  // last row: pixel rows 380-399
  put(0, 20, ' ', 0, 0x05);  // beyond the screen in this mode
  compose();
  expect_pattern(32, 20, font_->half('A'), kWhite, kBackground);
  expect_block(32, 36, 8, 4, kBackground);
  expect_block(0, 380, 8, 20, kBlack);
  expect_block(0, 360, 8, 20, kBackground);
  // In 25-line mode the same memory puts the block at rows 19 and 20 of 16 pixels.
  console_.lines = 25;
  compose();
  // Row 19 starts at 19 * 16 = 304 and row 20 at 320, so the two black cells join into 32 lines.
  expect_block(0, 304, 8, 32, kBlack);
  expect_pattern(32, 16, font_->half('A'), kWhite, kBackground);
}

TEST(ComposeMachineTest, BlinkAndCursorFollowTheMachinesRetraces) {
  std::string error;
  const Font* font = Font::shared(&error);
  ASSERT_NE(font, nullptr) << error;
  Machine m;
  const int off = TextMemory::cell_offset(40, 5);
  m.tvram.bytes[off] = 'Z';
  m.tvram.bytes[off + 1] = 0;
  m.tvram.bytes[off + TextMemory::kAttrOffset] = 0xE3;
  m.console.cursor_x = 3;
  m.console.cursor_y = 7;
  m.console.cursor_visible = true;
  // Counts pixels of an 8-pixel-wide block that differ from the bottom right corner, which holds
  // neither text nor cursor and so stands for the background.
  auto lit = [](const Screen& s, int x0, int y0, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + 8; ++x) n += s.at(x, y) != s.at(639, 399);
    return n;
  };
  Screen screen;
  compose_screen(m, *font, screen);
  EXPECT_GT(lit(screen, 320, 80, 16), 10);
  // Two cursor lines of eight pixels make 16.
  EXPECT_EQ(lit(screen, 24, 112 + 14, 2), 16);
  for (uint32_t i = 0; i < kBlinkRetraces; ++i) m.wait_retrace();
  // The count must start at zero and grow by one per retrace for the next compose to fall in the
  // hidden phase.
  ASSERT_EQ(m.vsync_count(), kBlinkRetraces);
  compose_screen(m, *font, screen);
  EXPECT_EQ(lit(screen, 320, 80, 16), 0);
  EXPECT_EQ(lit(screen, 24, 112, 16), 0);
}

}  // namespace
}  // namespace pc98
