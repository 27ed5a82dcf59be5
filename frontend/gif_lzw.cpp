/*
 * Sizes and serialises the codes gathered by the encoder templates, packing them low bit first
 * into length-prefixed sub-blocks.
 */
#include "frontend/gif_lzw.h"

namespace kx98 {

int LzwCodes::min_code_bits(int entries) {
  int bits = 2;
  while ((1 << bits) < entries) ++bits;
  return bits;
}

size_t LzwCodes::data_bytes() const {
  const size_t bytes = static_cast<size_t>((bits_ + 7) / 8);
  // Must match what write() appends: 2041 bits make 256 bytes, so two length bytes, 260 in all.
  return 1 + bytes + (bytes + 254) / 255 + 1;
}

void LzwCodes::write(std::vector<uint8_t>& out, const uint8_t* rename) const {
  out.reserve(out.size() + data_bytes());
  out.push_back(static_cast<uint8_t>(min_bits_));
  const unsigned roots = 1u << min_bits_;
  size_t block = out.size();  // where the open sub-block's length goes
  out.push_back(0);
  const auto put = [&](uint8_t byte) {
    // A new block opens only when another byte arrives, so a full last block is not followed by an
    // extra empty one.
    if (out[block] == 255) {
      block = out.size();
      out.push_back(0);
    }
    out.push_back(byte);
    ++out[block];
  };
  uint64_t acc = 0;
  int held = 0;
  for (const uint16_t c : codes_) {
    unsigned code = c & kMaxCode;
    if (rename != nullptr && code < roots) code = rename[code];
    acc |= static_cast<uint64_t>(code) << held;
    held += c >> kWidthShift;
    while (held >= 8) {
      put(static_cast<uint8_t>(acc));
      acc >>= 8;
      held -= 8;
    }
  }
  if (held > 0) put(static_cast<uint8_t>(acc));
  out.push_back(0);
}

}  // namespace kx98
