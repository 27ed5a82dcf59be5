#pragma once
// Shift-JIS, the character encoding of MS-DOS on the PC-9801: which bytes begin a double-byte
// character, the arithmetic mapping to and from JIS X 0208 codes, and conversion to and from
// Unicode through iconv.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc98 {

// Bytes 81h-9Fh and E0h-FFh begin a double-byte character.
constexpr bool is_sjis_lead_byte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}

// JIS code (j1 << 8 | j2) of a Shift-JIS pair.
uint16_t sjis_to_jis(uint8_t lead, uint8_t trail);
// Shift-JIS pair of a JIS X 0208 code (row and cell 21h-7Eh each), lead byte first.
void jis_to_sjis(int row, int cell, char out[2]);

// The tables iconv reads Shift-JIS with.
enum class SjisTable {
  // Code page 932, the Shift-JIS of MS-DOS and Windows: it holds NEC's row-13 symbols too.
  kCp932,
  // The plain standard: its single bytes are JIS X 0201, where 5Ch is the yen sign, as the
  // PC-9801's character generator draws it.
  kStandard,
};

// The conversions return nullopt when the text does not convert (an invalid or incomplete
// character, one the other side cannot hold, or no such table on this system).

// Code page 932 text as UTF-8 (the plain table where iconv lacks code page 932; in the browser,
// by machine/cp932.h's tables, made from the build host's iconv).
std::optional<std::string> sjis_to_utf8(std::string_view sjis);
// UTF-8 text as code page 932.
std::optional<std::string> utf8_to_sjis(std::string_view utf8);
// Shift-JIS text as Unicode code points, read with the given table.
std::optional<std::u32string> sjis_to_utf32(std::string_view sjis, SjisTable table);

// Whether iconv can convert from the table to Unicode on this system.
bool sjis_table_available(SjisTable table);

}  // namespace pc98
