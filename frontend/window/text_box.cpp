/*
 * Converts UTF-8 to Shift-JIS and draws lines of it in a box on an otherwise transparent picture.
 * font_text has to run first, because text_box_pixels takes each byte as a column and converts
 * nothing. The box is sized from the longest line and filled, then glyph_rows supplies the ink of
 * each character.
 */
#include "frontend/window/text_box.h"

#include <algorithm>
#include <array>
#include <optional>

#include "machine/font.h"
#include "machine/screen.h"
#include "machine/shift_jis.h"

namespace kx98 {

namespace {

constexpr int kBoxScreenW = pc98::Screen::kWidth, kBoxScreenH = pc98::Screen::kHeight;
constexpr uint32_t kBackground = 0xE0101030u, kInk = 0xFFFFFFFFu;

// The glyph of the character at col, a half one in the left 8 bits of each row.
std::array<uint16_t, 16> glyph_rows(const pc98::Font& font, const std::string& line, size_t col,
                                    bool wide) {
  // The caller makes sure that col + 1 is still inside the line when wide is set.
  if (wide)
    return font.full(
        pc98::sjis_to_jis(static_cast<uint8_t>(line[col]), static_cast<uint8_t>(line[col + 1])));
  std::array<uint16_t, 16> rows{};
  const auto& half = font.half(static_cast<uint8_t>(line[col]));
  // Moved to the high byte, so that one mask serves both widths: 0x81 becomes 0x8100, and 0x8000
  // >> 0 finds its leftmost pixel.
  for (int y = 0; y < 16; ++y) rows[y] = static_cast<uint16_t>(half[y] << 8);
  return rows;
}

}  // namespace

std::string font_text(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
      ++i;
      continue;
    }
    // The lead byte gives the length: 0xc3 means 2, 0xe3 means 3, 0xf0 means 4. At a cut-off end
    // substr takes what is left and the loop ends.
    const size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    const std::optional<std::string> sjis = pc98::utf8_to_sjis(utf8.substr(i, n));
    if (utf8.compare(i, 2, "\u00d7") == 0) {
      out += 'x';
    } else if (sjis && sjis->size() == 2 && pc98::is_sjis_lead_byte(uint8_t((*sjis)[0]))) {
      out += *sjis;
    } else {
      out += '?';
    }
    i += n;
  }
  return out;
}

std::vector<uint32_t> text_box_pixels(const std::vector<std::string>& lines, bool bottom) {
  // In the screen's own pixels, scaled with the picture: a column and a margin of two around.
  size_t cols = 0;
  for (const std::string& l : lines) cols = std::max(cols, l.size());
  // Two columns of margin each side: 3 columns make (3 + 4) * 8 = 56 pixels.
  const int box_w = std::min(kBoxScreenW, static_cast<int>(cols + 4) * 8);
  const int box_h = std::min(kBoxScreenH, static_cast<int>(lines.size() + 2) * 16);
  const int left = (kBoxScreenW - box_w) / 2,
            top = bottom ? kBoxScreenH - box_h - 16 : (kBoxScreenH - box_h) / 2;
  std::vector<uint32_t> px(static_cast<size_t>(kBoxScreenW) * kBoxScreenH, 0);
  for (int y = top; y < top + box_h; ++y)
    for (int x = left; x < left + box_w; ++x)
      px[static_cast<size_t>(y) * kBoxScreenW + x] = kBackground;
  const pc98::Font& font = *pc98::Font::shared();
  for (size_t row = 0; row < lines.size(); ++row) {
    const int y0 = top + 16 * static_cast<int>(row + 1);
    const std::string& line = lines[row];
    for (size_t col = 0; col < line.size(); ++col) {
      const int x0 = left + 16 + 8 * static_cast<int>(col);
      // A lead byte that ends the line has no second byte to read, so it is drawn as a half
      // character.
      const bool wide =
          pc98::is_sjis_lead_byte(static_cast<uint8_t>(line[col])) && col + 1 < line.size();
      const int width = wide ? 16 : 8;
      // A character that would cross the box's right or bottom edge is left out whole.
      if (x0 + width <= left + box_w && y0 + 16 <= top + box_h) {
        const std::array<uint16_t, 16> glyph = glyph_rows(font, line, col, wide);
        for (int gy = 0; gy < 16; ++gy)
          for (int gx = 0; gx < width; ++gx)
            if (glyph[gy] & (0x8000 >> gx))
              px[static_cast<size_t>(y0 + gy) * kBoxScreenW + x0 + gx] = kInk;
      }
      // Steps over the second byte, which would otherwise be drawn as a character too.
      if (wide) ++col;
    }
  }
  return px;
}

}  // namespace kx98
