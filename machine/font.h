#pragma once
// Text-layer glyphs from GNU Unifont's Japanese glyph set (Debian package "unifont"), built into
// the machine at build time (machine/font_table.h), so that no font file is read at run time.
#include <array>
#include <cstdint>
#include <string>

namespace pc98 {

class Font {
 public:
  // The process-wide font. Always there: a build without the glyphs fails at configure time,
  // naming the package. error is never set; it stays for callers that check.
  static const Font* shared(std::string* error = nullptr);

  // 8x16 glyph of a single-byte character (ASCII / JIS X 0201), a row per byte, bit 7 leftmost.
  const std::array<uint8_t, 16>& half(uint8_t code) const;
  // 16x16 glyph of a JIS X 0208 character (row-major, 2 bytes a line, bit 15 leftmost); blank
  // for a code outside the JIS rows or without a glyph.
  const std::array<uint16_t, 16>& full(uint16_t jis) const;

 private:
  constexpr Font() = default;
};

}  // namespace pc98
