// The page's conversions to and from Unicode: code page 932 through the built-in table
// (machine/cp932.h), as the native build converts through iconv's code page 932.
#include "machine/cp932.h"
#include "machine/shift_jis.h"

namespace pc98 {

std::optional<std::string> sjis_to_utf8(std::string_view sjis) {
  return cp932::to_utf8(sjis);
}

std::optional<std::string> utf8_to_sjis(std::string_view utf8) {
  return cp932::from_utf8(utf8);
}

// Only the glyph table's generator reads with a table of choice; it runs on the build host.
std::optional<std::u32string> sjis_to_utf32(std::string_view, SjisTable) {
  return std::nullopt;
}

bool sjis_table_available(SjisTable) {
  return false;
}

}  // namespace pc98
