/*
 * Builds the half-width and full-width glyph tables from two hex font files. Each file is loaded
 * whole and indexed by code point, and one malformed line fails the load. Then each character code
 * is converted through Shift-JIS to a code point, whose hex digits are looked up in the first file
 * and then the second, and packed into 16 rows. Codes without a character or glyph stay blank and
 * are not errors.
 */
#include "machine/font_gen/unifont.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "machine/font_table.h"
#include "machine/shift_jis.h"

namespace pc98::unifont {

namespace {

using font_table::jis_slot;
using font_table::kJisFirst;
using font_table::kJisLast;
using font_table::kJisSpan;

const char* const kInstallHint = "install the Debian package unifont";

// One hex file held in memory, indexed by code point. Lines are "XXXX:" and 32 (8x16) or 64
// (16x16) hex digits.
struct HexFile {
  std::string text;
  // The views point into text, so text must be complete before the first is stored, and must
  // neither change nor be moved while they are in use.
  std::unordered_map<uint32_t, std::string_view> glyphs;
};

bool read_whole(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // fread returns 0 at the end of the file and on an error alike; only ferror tells a complete
  // read from a broken one.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool all_hex(std::string_view s) {
  for (char c : s)
    if (hex_digit(c) < 0) return false;
  return true;
}

bool load_hex(const std::string& path, HexFile& file, std::string* error) {
  if (!read_whole(path, file.text)) {
    *error = "cannot read the font file " + path + " (" + kInstallHint + ")";
    return false;
  }
  std::string_view rest(file.text);
  int line_no = 0;
  while (!rest.empty()) {
    ++line_no;
    const size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    // A last line without a newline is still parsed: find gives npos, substr takes all that is
    // left, and rest becomes empty to end the loop.
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    const std::string_view cp = line.substr(0, colon);
    const std::string_view bits =
        colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    // A line without a colon is refused here too, since its bits are empty. Six digits at most
    // keep the code within 24 bits, so the sum below cannot overflow.
    if (cp.empty() || cp.size() > 6 || !all_hex(cp) || (bits.size() != 32 && bits.size() != 64) ||
        !all_hex(bits)) {
      *error = "malformed glyph at line " + std::to_string(line_no) + " of the font file " + path +
               " (" + kInstallHint + ")";
      return false;
    }
    uint32_t code = 0;
    for (char c : cp) code = code * 16 + static_cast<uint32_t>(hex_digit(c));
    // emplace keeps the first glyph when a code point appears twice in a file.
    file.glyphs.emplace(code, bits);
  }
  if (file.glyphs.empty()) {
    *error = "the font file " + path + " holds no glyphs (" + kInstallHint + ")";
    return false;
  }
  return true;
}

// Expects digits that all_hex has already accepted: the -1 of a bad one would be added in as a
// huge unsigned value.
unsigned hex_value(std::string_view s) {
  unsigned v = 0;
  for (char c : s) v = v * 16 + static_cast<unsigned>(hex_digit(c));
  return v;
}

// The one code point a character's bytes stand for in the table, if they stand for one.
std::optional<uint32_t> code_point(const char* bytes, size_t len, SjisTable table) {
  const auto text = sjis_to_utf32(std::string_view(bytes, len), table);
  if (!text || text->size() != 1) return std::nullopt;
  return static_cast<uint32_t>((*text)[0]);
}

}  // namespace

std::optional<GlyphSet> read(const std::string& jp_hex, const std::string& base_hex,
                             std::string* error) {
  std::string scratch;
  // Lets the code below write a message without checking for a null error each time.
  if (!error) error = &scratch;
  HexFile jp, base;
  if (!load_hex(jp_hex, jp, error) || !load_hex(base_hex, base, error)) return std::nullopt;

  // The Japanese set has the shapes a PC-9801 user expects; the base set fills its gaps.
  auto find = [&](uint32_t cp, size_t digits) -> std::string_view {
    for (const HexFile* f : {&jp, &base}) {
      auto it = f->glyphs.find(cp);
      // The width must match as well: a glyph of the other width in the Japanese set does not hide
      // a fitting one in the base set.
      if (it != f->glyphs.end() && it->second.size() == digits) return it->second;
    }
    return {};
  };

  // Single bytes as JIS X 0201 (as the PC-9801 shows them: 5Ch is the yen sign); double bytes
  // as Windows' Shift-JIS, which also knows NEC's row-13 symbols.
  if (!sjis_table_available(SjisTable::kStandard) || !sjis_table_available(SjisTable::kCp932)) {
    *error = "iconv cannot convert from Shift-JIS on this system";
    return std::nullopt;
  }

  GlyphSet set;
  // The new elements are zeroed, so each slot skipped below is already a blank glyph.
  set.full.resize(static_cast<size_t>(kJisSpan) * kJisSpan);

  for (int c = 0x20; c < 0x100; ++c) {
    if (c >= 0x7F && c < 0xA1) continue;
    if (c >= 0xE0) break;
    const char byte = static_cast<char>(c);
    const auto cp = code_point(&byte, 1, SjisTable::kStandard);
    if (!cp) continue;
    const std::string_view g = find(*cp, 32);
    if (g.empty()) continue;
    // Two digits make a row: row 4 takes digits 8 and 9, so "0000000018..." puts 0x18 there.
    for (int row = 0; row < 16; ++row)
      set.half[static_cast<size_t>(c)][static_cast<size_t>(row)] =
          static_cast<uint8_t>(hex_value(g.substr(static_cast<size_t>(row) * 2, 2)));
  }

  for (int hi = kJisFirst; hi <= kJisLast; ++hi) {
    for (int lo = kJisFirst; lo <= kJisLast; ++lo) {
      char bytes[2];
      jis_to_sjis(hi, lo, bytes);
      auto cp = code_point(bytes, 2, SjisTable::kCp932);
      // Only reached when code page 932 gives no single code point for the pair; where both tables
      // know a code, code page 932 decides.
      if (!cp) cp = code_point(bytes, 2, SjisTable::kStandard);
      if (!cp) continue;
      auto& glyph = set.full[static_cast<size_t>(jis_slot(hi, lo))];
      // Both files are searched for a wide glyph before either is for a narrow one, so a wide base
      // glyph wins over a narrow Japanese one. A narrow row moves up four bits, leaving four blank
      // columns on each side: 0x18 becomes 0x0180.
      if (std::string_view g = find(*cp, 64); !g.empty()) {
        for (int row = 0; row < 16; ++row)
          glyph[static_cast<size_t>(row)] =
              static_cast<uint16_t>(hex_value(g.substr(static_cast<size_t>(row) * 4, 4)));
      } else if (std::string_view h = find(*cp, 32); !h.empty()) {
        // A narrow shape for a full-width code (e.g. Greek letters): centred in the 16 columns.
        for (int row = 0; row < 16; ++row)
          glyph[static_cast<size_t>(row)] =
              static_cast<uint16_t>(hex_value(h.substr(static_cast<size_t>(row) * 2, 2)) << 4);
      }
    }
  }
  return set;
}

}  // namespace pc98::unifont
