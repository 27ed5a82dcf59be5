#include "machine/text_memory.h"

#include <cstddef>
#include <cstring>

#include "machine/shift_jis.h"

namespace pc98 {

namespace {

constexpr long kCellBytes = 2;

// Offset of a cell's first character byte, computed wide so that no coordinate overflows.
constexpr long char_offset(long cell) {
  return cell * kCellBytes;
}

constexpr bool in_memory(long offset, long length) {
  return offset >= 0 && offset + length <= TextMemory::kSize;
}

}  // namespace

bool TextMemory::put_char(long cell, uint8_t b0, uint8_t b1) {
  const long off = char_offset(cell);
  if (!in_memory(off, kCellBytes)) return false;
  bytes[static_cast<std::size_t>(off)] = b0;
  bytes[static_cast<std::size_t>(off) + 1] = b1;
  return true;
}

bool TextMemory::put_attr(long cell, uint8_t attribute) {
  const long off = char_offset(cell) + kAttrOffset;
  if (!in_memory(off, kCellBytes)) return false;
  bytes[static_cast<std::size_t>(off)] = attribute;
  bytes[static_cast<std::size_t>(off) + 1] = 0;
  return true;
}

int TextMemory::write_text(int col, int row, const char* s, const uint8_t* attribute) {
  if (s == nullptr) return 0;
  long cell = static_cast<long>(row) * kCols + col;
  // A cell is written only when every byte it needs (character, and attribute when asked
  // for) lies in memory; the first cell past the end stops the text.
  const long need_end = attribute ? kAttrOffset + kCellBytes : kCellBytes;
  auto fits = [&](long c) { return char_offset(c) + need_end <= kSize; };
  auto put = [&](long c, uint8_t b0, uint8_t b1) {
    if (char_offset(c) < 0) return;  // before the start: skipped
    put_char(c, b0, b1);
    if (attribute) put_attr(c, *attribute);
  };
  int written = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p != 0) {
    const uint8_t b = *p;
    if (is_sjis_lead_byte(b)) {
      const uint8_t trail = p[1];
      if (trail == 0) break;  // a lone lead byte at the end is not a character
      if (!fits(cell + 1)) break;
      const uint16_t jis = sjis_to_jis(b, trail);
      const auto left = static_cast<uint8_t>((jis >> 8) - 0x20);
      const auto j2 = static_cast<uint8_t>(jis);
      put(cell, left, j2);
      put(cell + 1, static_cast<uint8_t>(left | 0x80), j2);
      cell += 2;
      written += 2;
      p += 2;
    } else {
      if (!fits(cell)) break;
      put(cell, b, 0);
      ++cell;
      ++written;
      ++p;
    }
  }
  return written;
}

void TextMemory::fill_attr(int x1, int y1, int x2, int y2, uint8_t attribute) {
  for (long y = y1; y <= y2; ++y) {
    for (long x = x1; x <= x2; ++x) put_attr(y * kCols + x, attribute);
  }
}

void TextMemory::blank(long cell, long count, uint8_t attribute) {
  for (long c = cell; c < cell + count; ++c) {
    put_char(c, ' ', 0);
    put_attr(c, attribute);
  }
}

void TextMemory::move_cells(long dst, long src, long count) {
  const long n = count * kCellBytes;
  for (long plane : {0L, static_cast<long>(kAttrOffset)}) {
    const long d = char_offset(dst) + plane, s = char_offset(src) + plane;
    if (!in_memory(d, n) || !in_memory(s, n)) continue;
    std::memmove(bytes.data() + d, bytes.data() + s, static_cast<std::size_t>(n));
  }
}

}  // namespace pc98
