#pragma once
// Code page 932 (the Shift-JIS of MS-DOS) to and from UTF-8 through a table that the build
// generates from the build host's iconv (kx98_font_gen --cp932): the page converts with it,
// built without iconv's tables (of every East Asian encoding, two fifths of the page's weight),
// and so converts exactly as the native build does. Tested against iconv.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc98::cp932 {

// As sjis_to_utf8 and utf8_to_sjis (machine/shift_jis.h) convert with iconv's code page 932:
// nullopt where iconv refuses the text.
std::optional<std::string> to_utf8(std::string_view sjis);
std::optional<std::string> from_utf8(std::string_view utf8);

// The generated table.
namespace table {
// Per byte: its code point, kLead where it begins a pair, kNone where it converts to nothing.
inline constexpr uint32_t kLead = 0xFFFFFFFE, kNone = 0xFFFFFFFF;
extern const uint32_t kSingle[256];
// The pairs of the lead bytes, in the order of the bytes: per trail byte its code point (all
// of them below 10000h), 0 where the pair converts to nothing.
extern const uint16_t kPairs[][256];
// Where Unicode to code page 932 differs from taking, for each code point, the first byte or
// pair above that has it: sorted by code point; kNoCode where it converts to nothing.
struct Back {
  uint32_t code_point;
  uint16_t code;  // a byte below 100h, else lead << 8 | trail
};
inline constexpr uint16_t kNoCode = 0xFFFF;
extern const Back kBack[];
extern const unsigned kBackCount;
}  // namespace table

}  // namespace pc98::cp932
