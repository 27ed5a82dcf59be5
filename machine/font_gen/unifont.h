#pragma once
// The glyphs of the text layer as GNU Unifont's hex files give them: the Japanese glyph set, its
// gaps filled from the base set, looked up through iconv's Shift-JIS tables. The build turns
// them into the machine's built-in table (machine/font_table.h); tests compare the two.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc98::unifont {

struct GlyphSet {
  // 8x16 glyph of every single-byte code (ASCII / JIS X 0201), a row per byte, bit 7 leftmost.
  std::array<std::array<uint8_t, 16>, 256> half{};
  // 16x16 glyph of every JIS X 0208 code, by font_table::jis_slot; blank where none.
  std::vector<std::array<uint16_t, 16>> full;
};

// Reads the two hex files; on failure returns nullopt and sets error to a message naming the
// file and the package to install.
std::optional<GlyphSet> read(const std::string& jp_hex, const std::string& base_hex,
                             std::string* error);

}  // namespace pc98::unifont
