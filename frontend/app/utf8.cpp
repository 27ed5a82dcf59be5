/*
 * Decodes one UTF-8 sequence by its lead byte, and checks a whole text by stepping from one
 * decoded sequence to the next, so that both share one set of refusals.
 */
#include "frontend/app/utf8.h"

#include <cstdint>

namespace kx98::utf8 {

std::optional<Decoded> decode(std::string_view s, std::size_t at) {
  if (at >= s.size()) return std::nullopt;
  const auto lead = static_cast<uint8_t>(s[at]);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte, or 0xF8 to 0xFF, which no UTF-8 holds
  }
  if (s.size() - at < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(s[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    cp = cp << 6 | (next & 0x3F);
  }
  // A form longer than needed shows only in the finished value: C0 AF gives 0x2F, below the least
  // 0x80 of two bytes. The surrogate and upper bounds need the whole value too.
  if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
  return Decoded{cp, length};
}

bool valid(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    const std::optional<Decoded> d = decode(s, at);
    if (!d) return false;
    at += d->length;
  }
  return true;
}

}  // namespace kx98::utf8
