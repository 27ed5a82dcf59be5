#pragma once
// Text VRAM: 16,384 bytes; the character plane (A000h) and, 8 KB further on, the attribute
// plane (A200h). Cell (col,row) is at offset 2·(80·row+col) in either plane.
//
// Character cells: a single-byte character is its code followed by 0. A double-byte (kanji)
// character takes two cells, both holding the JIS code as (j1 - 20h, j2); the right half has
// bit 7 of its first byte set. Attribute cells: the first byte is the attribute, the second 0.
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc98 {

class TextMemory {
 public:
  static constexpr int kSize = 16384;
  static constexpr int kAttrOffset = 0x2000;
  static constexpr int kCols = 80, kRows = 25;
  static constexpr int kCells = kCols * kRows;  // cells of the visible screen
  std::array<uint8_t, kSize> bytes{};

  static constexpr int cell_offset(int col, int row) { return 2 * (kCols * row + col); }

  // Attribute bits.
  static constexpr uint8_t kShown = 0x01, kBlink = 0x02, kReverse = 0x04, kUnderline = 0x08,
                           kVerticalLine = 0x10, kBlue = 0x20, kRed = 0x40, kGreen = 0x80;

  // Character code bytes and attribute of a cell; cells outside memory read as 0.
  uint8_t code(int col, int row) const { return byte_at(cell_offset(col, row)); }
  uint8_t code2(int col, int row) const { return byte_at(cell_offset(col, row) + 1); }
  uint8_t attr(int col, int row) const { return byte_at(cell_offset(col, row) + kAttrOffset); }

  // Cells are counted linearly (cell = 80·row + col): text runs on into the next row, and
  // every write stops at the end of text memory; cells before its start are skipped.

  // Writes one cell's character bytes; false when the cell lies outside memory.
  bool put_char(long cell, uint8_t b0, uint8_t b1);
  // Writes one cell's attribute (second byte 0); false when outside memory.
  bool put_attr(long cell, uint8_t attribute);

  // Writes the zero-ended Shift-JIS text s from cell (col,row) on; with attribute given, sets
  // the attribute of exactly the cells written. A lead byte followed by the terminator is not
  // a character and ends the text. Returns the number of cells written.
  int write_text(int col, int row, const char* s, const uint8_t* attribute = nullptr);
  // Sets the attribute of every cell of the inclusive rectangle.
  void fill_attr(int x1, int y1, int x2, int y2, uint8_t attribute);
  // count cells from cell on become blanks (space) with the attribute.
  void blank(long cell, long count, uint8_t attribute);
  // Moves count cells (both planes) from cell src to cell dst; the ranges may overlap.
  void move_cells(long dst, long src, long count);

 private:
  uint8_t byte_at(long offset) const {
    return offset >= 0 && offset < kSize ? bytes[static_cast<std::size_t>(offset)] : 0;
  }
};

}  // namespace pc98
