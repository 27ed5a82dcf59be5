#pragma once
// The text-layer glyphs built into the machine: generated at build time from GNU Unifont (Debian
// package "unifont") by font_gen/, so that no font file is read at run time. machine/font.h is
// the interface; this is the table behind it.
#include <array>
#include <cstdint>

namespace pc98::font_table {

// JIS X 0208 rows and cells run 21h-7Eh.
constexpr int kJisFirst = 0x21, kJisLast = 0x7E, kJisSpan = kJisLast - kJisFirst + 1;  // 94

// Position of a JIS X 0208 code (row and cell 21h-7Eh each) in kFullIndex.
constexpr int jis_slot(int row, int cell) {
  return (row - kJisFirst) * kJisSpan + (cell - kJisFirst);
}

// 8x16 glyph of every single-byte code, a row per byte, bit 7 leftmost.
extern const std::array<uint8_t, 16> kHalf[256];
// Per JIS X 0208 code, by jis_slot: its glyph in kFull. Glyph 0 is blank, and codes that share
// a shape share a glyph.
extern const uint16_t kFullIndex[kJisSpan * kJisSpan];
// 16x16 glyphs, a row per element, bit 15 leftmost.
extern const std::array<uint16_t, 16> kFull[];

// The page's layout of kFullIndex and kFull (kx98_font_gen --packed), which its transfer's
// compression makes a fifth smaller: the index as the steps from each entry to the next (modulo
// 2^16: mostly 0 or 1), the rows of the glyphs as two planes, each row's left byte and then its
// right byte, kFullCount * 16 bytes each. machine/font.cpp joins them once, at first use.
extern const uint16_t kFullIndexSteps[kJisSpan * kJisSpan];
extern const unsigned kFullCount;
extern const uint8_t kFullLeft[];
extern const uint8_t kFullRight[];

}  // namespace pc98::font_table
