#include "machine/pattern_store.h"

#include <cstddef>

namespace pc98 {

int PatternStore::define(int width_bytes, int height, const uint8_t* planes, uint8_t transparent) {
  if (width_bytes <= 0 || height <= 0 || planes == nullptr) return -1;
  if (count() >= kMaxPatterns) return -1;
  const size_t plane = static_cast<size_t>(width_bytes) * static_cast<size_t>(height);
  const uint32_t cost = static_cast<uint32_t>(5 * plane);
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
      const uint8_t clear = ((transparent >> k) & 1) ? 0xFF : 0x00;
      m |= static_cast<uint8_t>(planes[k * plane + i] ^ clear);
    }
    mask[i] = m;
  }
  for (int k = 0; k < 4; ++k) {
    uint8_t* dst = p.data.data() + (k + 1) * plane;
    for (size_t i = 0; i < plane; ++i) dst[i] = planes[k * plane + i] & mask[i];
  }
  patterns_.push_back(std::move(p));
  used_ += cost;
  return count() - 1;
}

bool PatternStore::draw(Graphics::Page& page, int x, int y, int n) const {
  if (n < 0 || n >= count()) return false;
  const Pattern& p = patterns_[static_cast<size_t>(n)];
  constexpr int64_t kPixels = int64_t{Graphics::kPlaneBytes} * 8;
  int64_t linear = (int64_t{y} * Graphics::kWidth + x) % kPixels;
  if (linear < 0) linear += kPixels;
  const int shift = static_cast<int>(linear & 7);
  int offset = static_cast<int>(linear >> 3);

  const size_t plane = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
  const uint8_t* mask = p.data.data();
  const int w = p.width;
  // Bytes a line touches: w, and one more when the picture is not byte-aligned.
  const int span = w + (shift ? 1 : 0);
  for (int line = 0; line < p.height; ++line) {
    const size_t src = static_cast<size_t>(line) * static_cast<size_t>(w);
    const bool wraps = offset + span > Graphics::kPlaneBytes;
    for (int k = 0; k < 4; ++k) {
      uint8_t* dst = page[k].data();
      const uint8_t* bits = p.data.data() + (k + 1) * plane + src;
      const uint8_t* m = mask + src;
      if (shift == 0 && !wraps) {
        uint8_t* d = dst + offset;
        for (int i = 0; i < w; ++i) d[i] = static_cast<uint8_t>((d[i] & ~m[i]) | bits[i]);
        continue;
      }
      // Each picture byte straddles two page bytes: its high part ends one byte, its low part
      // starts the next.
      uint8_t carry_bits = 0, carry_mask = 0;
      for (int i = 0; i <= w; ++i) {
        uint8_t b = carry_bits, mk = carry_mask;
        if (i < w) {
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
