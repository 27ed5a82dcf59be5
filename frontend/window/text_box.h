#pragma once
// The boxes of text the window draws over its picture (the help, a message), in the machine's
// own font: ASCII in 8 x 16 cells, and the rest of Japanese as the PC-9801 has it, JIS X 0208 in
// 16 x 16 cells, two columns each. The lines are Shift-JIS, each byte a column.
#include <cstdint>
#include <string>
#include <vector>

namespace kx98 {

// A line of UTF-8 in the font's characters: x for ×, as the window always showed it; ? for a
// character without a code (or a control character).
std::string font_text(const std::string& utf8);

// A picture of the screen's size (ARGB), clear but for the lines in a box: at the bottom, or in
// the middle.
std::vector<uint32_t> text_box_pixels(const std::vector<std::string>& lines, bool bottom);

}  // namespace kx98
