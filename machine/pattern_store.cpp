/*
 * Turns pictures into masked copies once, at registration, so that drawing only has to clear the
 * opaque pixels of the page and OR the picture in. define lays out the mask and four planes, and
 * for narrow pictures also packs each line into 64-bit words. draw converts the position to a byte
 * offset and a bit shift, then chooses per line between the word path and draw_line_bytes, which
 * can wrap at the plane's end. Both paths must give the same pixels.
 */
#include "machine/pattern_store.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace pc98 {

int PatternStore::define(int width_bytes, int height, const uint8_t* planes, uint8_t transparent) {
  if (width_bytes <= 0 || height <= 0 || planes == nullptr) return -1;
  if (count() >= kMaxPatterns) return -1;
  const size_t plane = static_cast<size_t>(width_bytes) * static_cast<size_t>(height);
  const uint32_t cost = static_cast<uint32_t>(5 * plane);
  // Comparing with what is left keeps used_ within kMemoryBytes, so this subtraction cannot wrap.
  if (cost > kMemoryBytes - used_) return -1;

  Pattern p;
  p.width = width_bytes;
  p.height = height;
  p.data.resize(5 * plane);
  uint8_t* mask = p.data.data();
  // A mask bit is 1 where the pixel's colour differs from the clear colour: where any plane's
  // bit differs from that plane's bit of the clear colour.
  for (size_t i = 0; i < plane; ++i) {
    uint8_t m = 0;
    for (int k = 0; k < 4; ++k) {
      // The clear colour's bit k fills a whole byte, so one XOR compares eight pixels. With clear
      // colour 9, a pixel of 9 gives 0 in all four planes, while a pixel of 0 differs in planes 0
      // and 3.
      const uint8_t clear = ((transparent >> k) & 1) ? 0xFF : 0x00;
      m |= static_cast<uint8_t>(planes[k * plane + i] ^ clear);
    }
    mask[i] = m;
  }
  for (int k = 0; k < 4; ++k) {
    uint8_t* dst = p.data.data() + (k + 1) * plane;
    // Transparent pixels must hold 0 here, because drawing ORs these bits in; otherwise a nonzero
    // clear colour would leak into the background.
    for (size_t i = 0; i < plane; ++i) dst[i] = planes[k * plane + i] & mask[i];
  }
  if (width_bytes <= 7) {
    p.words.assign(static_cast<size_t>(5 * height), 0);
    for (int line = 0; line < height; ++line)
      for (int part = 0; part < 5; ++part) {
        const uint8_t* row = p.data.data() + static_cast<size_t>(part) * plane +
                             static_cast<size_t>(line) * static_cast<size_t>(width_bytes);
        uint64_t word = 0;
        for (int i = 0; i < width_bytes; ++i) word |= uint64_t{row[i]} << (56 - 8 * i);
        p.words[static_cast<size_t>(5 * line + part)] = word;
      }
  }
  patterns_.push_back(std::move(p));
  used_ += cost;
  return count() - 1;
}

namespace {

// Page bytes hold the leftmost pixel in the top bit, so a big-endian load lets a right shift move
// pixels right across byte borders. memcpy permits unaligned offsets.
uint64_t load_be64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

void store_be64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

void PatternStore::draw_line_bytes(const Pattern& p, Graphics::Page& page, int line, int offset,
                                   int shift) {
  const size_t plane = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
  const size_t src = static_cast<size_t>(line) * static_cast<size_t>(p.width);
  const uint8_t* m = p.data.data() + src;
  for (int k = 0; k < 4; ++k) {
    uint8_t* dst = page[k].data();
    const uint8_t* bits = p.data.data() + static_cast<size_t>(k + 1) * plane + src;
    // Each picture byte straddles two page bytes: its high part ends one byte, its low part
    // starts the next. Addresses past the end of the plane continue at its start.
    uint8_t carry_bits = 0, carry_mask = 0;
    // The extra round at i == width writes only the carry. With shift 3 a byte FFh becomes 1Fh and
    // then E0h; with shift 0 there is no carry and the loop ends early.
    for (int i = 0; i <= p.width; ++i) {
      uint8_t b = carry_bits, mk = carry_mask;
      if (i < p.width) {
        b |= static_cast<uint8_t>(bits[i] >> shift);
        mk |= static_cast<uint8_t>(m[i] >> shift);
        carry_bits = shift ? static_cast<uint8_t>(bits[i] << (8 - shift)) : 0;
        carry_mask = shift ? static_cast<uint8_t>(m[i] << (8 - shift)) : 0;
      } else if (shift == 0) {
        break;
      }
      int a = offset + i;
      if (a >= Graphics::kPlaneBytes) a -= Graphics::kPlaneBytes;
      dst[a] = static_cast<uint8_t>((dst[a] & ~mk) | b);
    }
  }
}

bool PatternStore::draw(Graphics::Page& page, int x, int y, int n) const {
  if (n < 0 || n >= count()) return false;
  const Pattern& p = patterns_[static_cast<size_t>(n)];
  constexpr int64_t kPixels = int64_t{Graphics::kPlaneBytes} * 8;
  int64_t linear = (int64_t{y} * Graphics::kWidth + x) % kPixels;
  // The remainder keeps the sign of a negative position: (-1, 0) gives -1, which becomes the last
  // pixel of the page.
  if (linear < 0) linear += kPixels;
  const int shift = static_cast<int>(linear & 7);
  int offset = static_cast<int>(linear >> 3);

  for (int line = 0; line < p.height; ++line) {
    // The word path reads and writes eight bytes whatever the width, so it needs all eight inside
    // the plane.
    if (!p.words.empty() && offset + 8 <= Graphics::kPlaneBytes) {
      // Up to 7 bytes shifted by at most 7 bits stay within one 64-bit word of the page.
      const uint64_t* w = p.words.data() + 5 * line;
      const uint64_t mask = w[0] >> shift;
      if (mask != 0) {
        for (int k = 0; k < 4; ++k) {
          uint8_t* d = page[k].data() + offset;
          store_be64(d, (load_be64(d) & ~mask) | (w[k + 1] >> shift));
        }
      }
    } else {
      draw_line_bytes(p, page, line, offset, shift);
    }
    // The shift holds for all lines, since a page line is a whole number of bytes.
    offset += Graphics::kBytesPerLine;
    if (offset >= Graphics::kPlaneBytes) offset -= Graphics::kPlaneBytes;
  }
  return true;
}

void PatternStore::clear() {
  patterns_.clear();
  used_ = 0;
}

}  // namespace pc98
