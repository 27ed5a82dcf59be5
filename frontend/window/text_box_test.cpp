#include "frontend/window/text_box.h"

#include <gtest/gtest.h>

#include "machine/font.h"
#include "machine/screen.h"

namespace kx98 {
namespace {

constexpr int kW = pc98::Screen::kWidth;

TEST(FontText, JapaneseInShiftJisAndTheRestAsTheFontHasIt) {
  struct Case {
    const char* utf8;
    std::string expected;
  };
  const Case cases[] = {
      {"Paused", "Paused"},
      {"一時停止", "\x88\xea\x8e\x9e\x92\xe2\x8e\x7e"},
      // × as the ASCII line always showed it, not as the font's wide one.
      {"速度 2\u00d7", "\x91\xac\x93\x78 2x"},
      {"\u00e9t\u00e9", "?t?"},  // no code in the machine's character set
      {"a\tb\x7f", "a?b?"},      // control characters
      {"\U0001F600!", "?!"},     // four bytes, one character
  };
  for (const Case& c : cases) EXPECT_EQ(font_text(c.utf8), c.expected) << c.utf8;
}

// Whether the 16 x 16 (or 8 x 16) cell at x0, y0 holds exactly the glyph's ink.
void expect_cell(const std::vector<uint32_t>& px, int x0, int y0,
                 const std::array<uint16_t, 16>& rows, int width) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < width; ++x) {
      const bool ink = (rows[y] & (0x8000 >> x)) != 0;
      EXPECT_EQ(px[static_cast<size_t>(y0 + y) * kW + x0 + x] == 0xFFFFFFFFu, ink)
          << "at " << x << ", " << y;
    }
}

TEST(TextBox, AWideCharacterTakesTwoColumnsWithItsFullGlyph) {
  // "あa": three columns, in a box of seven (two of margin each side) by three lines, centred.
  const std::vector<uint32_t> px = text_box_pixels({font_text("あa")}, false);
  const int left = (640 - 7 * 8) / 2, top = (400 - 3 * 16) / 2;
  const pc98::Font& font = *pc98::Font::shared();
  const std::array<uint16_t, 16>& a_wide = font.full(0x2422);
  ASSERT_NE(a_wide, (std::array<uint16_t, 16>{}));
  expect_cell(px, left + 16, top + 16, a_wide, 16);
  std::array<uint16_t, 16> a_half{};
  for (int y = 0; y < 16; ++y) a_half[y] = static_cast<uint16_t>(font.half('a')[y] << 8);
  expect_cell(px, left + 32, top + 16, a_half, 8);
  // The box ends after its margin; outside it the picture is clear.
  EXPECT_EQ(px[static_cast<size_t>(top) * kW + left + 7 * 8 - 1], 0xE0101030u);
  EXPECT_EQ(px[static_cast<size_t>(top) * kW + left + 7 * 8], 0u);
}

}  // namespace
}  // namespace kx98
