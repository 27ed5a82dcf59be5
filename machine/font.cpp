#include "machine/font.h"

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

const std::array<uint16_t, 16>& Font::full(uint16_t jis) const {
  const int hi = jis >> 8, lo = jis & 0xFF;
  if (hi < kJisFirst || hi > kJisLast || lo < kJisFirst || lo > kJisLast)
    return font_table::kFull[0];
  return font_table::kFull[font_table::kFullIndex[font_table::jis_slot(hi, lo)]];
}

}  // namespace pc98
