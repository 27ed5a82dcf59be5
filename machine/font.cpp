/*
 * Serves glyph bitmaps as references into static tables, so a lookup copies no glyph and the font
 * object holds no data. A double-byte code is range-checked, turned into a slot, and the slot's
 * index entry picks the glyph. With KX98_FONT_PACKED, the first such lookup rebuilds index and
 * glyphs in memory.
 */
#include "machine/font.h"

#include <vector>

#include "machine/font_table.h"

namespace pc98 {

using font_table::kJisFirst;
using font_table::kJisLast;

const Font* Font::shared(std::string*) {
  static constexpr Font font;
  return &font;
}

const std::array<uint8_t, 16>& Font::half(uint8_t code) const {
  return font_table::kHalf[code];
}

#ifdef KX98_FONT_PACKED
namespace {

// The table as the other builds have it, from the page's layout (machine/font_table.h).
struct Joined {
  std::vector<uint16_t> index;
  std::vector<std::array<uint16_t, 16>> full;
  Joined() : index(font_table::kJisSpan * font_table::kJisSpan), full(font_table::kFullCount) {
    uint16_t at = 0;
    // The 16-bit sum wraps on purpose, which lets a step go backwards: from entry 5, a step of
    // 0xFFFB gives 0.
    for (size_t i = 0; i < index.size(); ++i) index[i] = at += font_table::kFullIndexSteps[i];
    for (size_t g = 0, k = 0; g < full.size(); ++g)
      for (auto& row : full[g]) {
        row = static_cast<uint16_t>(font_table::kFullLeft[k] << 8 | font_table::kFullRight[k]);
        ++k;
      }
  }
};

const Joined& joined() {
  static const Joined table;
  return table;
}

}  // namespace

const std::array<uint16_t, 16>& Font::full(uint16_t jis) const {
  const Joined& t = joined();
  const int hi = jis >> 8, lo = jis & 0xFF;
  // Must come before jis_slot, which does not check its range: 0x2020 would give slot -95.
  if (hi < kJisFirst || hi > kJisLast || lo < kJisFirst || lo > kJisLast) return t.full[0];
  return t.full[t.index[static_cast<size_t>(font_table::jis_slot(hi, lo))]];
}
#else
const std::array<uint16_t, 16>& Font::full(uint16_t jis) const {
  const int hi = jis >> 8, lo = jis & 0xFF;
  if (hi < kJisFirst || hi > kJisLast || lo < kJisFirst || lo > kJisLast)
    return font_table::kFull[0];
  return font_table::kFull[font_table::kFullIndex[font_table::jis_slot(hi, lo)]];
}
#endif

}  // namespace pc98
