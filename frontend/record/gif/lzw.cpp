/*
 * Turns an image's indices into LZW codes by a greedy parse, and packs finished codes into GIF
 * image data. encode has smallest try encode_clearing_at at several dictionary sizes. Each try
 * hands its parse to run_parse, which keeps the code widths and the dictionary's growth and passes
 * the parse emit, grow and over to call. write comes afterwards, so one result can be written
 * under different renamings.
 */
#include "frontend/record/gif/lzw.h"

#include <bit>
#include <cstring>

namespace kx98 {

int LzwCodes::min_code_bits(int entries) {
  int bits = 2;
  while ((1 << bits) < entries) ++bits;
  return bits;
}

uint64_t LzwCodes::bits_within(size_t bytes) {
  // data_bytes_for(8 * b) is b and its sub-blocks' lengths, and 2: the most b that fits.
  size_t b = bytes;
  while (b > 0 && data_bytes_for(uint64_t{8} * b) > bytes) --b;
  // Whole bytes suffice, since one more bit opens a new byte. For 259 bytes, 256 bytes of codes
  // would need two lengths and take 260, so 255 remain: 2040 bits.
  return uint64_t{8} * b;
}

namespace {

// The first index in [i, end) whose symbol is not s; end when none.
size_t run_end(const uint8_t* symbols, size_t i, size_t end, unsigned s) {
  if constexpr (std::endian::native == std::endian::little) {
    // In the XOR with this, the lowest set bit lies in the first byte that differs: a mismatch in
    // the third byte has 16 to 23 zeros below it, which gives 2.
    const uint64_t all_s = 0x0101010101010101ull * s;
    for (; i + 8 <= end; i += 8) {
      uint64_t v;
      std::memcpy(&v, symbols + i, 8);
      if (const uint64_t d = v ^ all_s; d != 0)
        return i + static_cast<size_t>(std::countr_zero(d)) / 8;
    }
  }
  while (i < end && symbols[i] == s) ++i;
  return i;
}

}  // namespace

LzwCodes LzwCodes::encode(const uint8_t* symbols, size_t n, int min_bits, uint64_t bound_bits) {
  return smallest(bound_bits, [&](unsigned clear_at, uint64_t bound) {
    return encode_clearing_at(clear_at, symbols, n, min_bits, bound);
  });
}

LzwCodes LzwCodes::encode_clearing_at(unsigned clear_at, const uint8_t* symbols, size_t n,
                                      int min_bits, uint64_t bound_bits) {
  return run_parse(clear_at, min_bits, bound_bits,
                   [&](LzwScratch& dict, auto& emit, auto& grow, auto& over) {
                     // As encode_either's parse with no choices.
                     constexpr unsigned kMixed = ~0u;
                     unsigned current = symbols[0], run_symbol = current, run_length = 1;
                     size_t i = 1;
                     while (i < n) {
                       const unsigned s = symbols[i];
                       if (s == run_symbol) {
                         const size_t end = std::min(n, i + (dict.longest(s) - run_length));
                         const size_t j = run_end(symbols, i, end, s);
                         run_length += static_cast<unsigned>(j - i);
                         current = dict.run_code(s, run_length);
                         i = j;
                         if (i == n || symbols[i] != s) continue;
                         emit(current);
                         // A 0 means the dictionary has just been cleared and longest(s) is 1
                         // again: recording a longer run then would name a string that is gone.
                         if (const uint16_t code = grow(current, s)) {
                           dict.run_code(s, run_length + 1) = code;
                           dict.longest(s) = static_cast<uint16_t>(run_length + 1);
                         }
                         current = s, run_length = 1;
                         ++i;
                         continue;
                       }
                       if (const uint16_t longer = dict.child(current, s); longer != 0) {
                         current = longer, run_symbol = kMixed;
                         ++i;
                         continue;
                       }
                       emit(current);
                       grow(current, s);
                       // run_parse tests the bound again and drops the code returned here.
                       if (over()) return current;
                       current = s, run_symbol = s, run_length = 1;
                       ++i;
                     }
                     return current;
                   });
}

void LzwCodes::write(std::vector<uint8_t>& out, const uint8_t* rename) const {
  out.reserve(out.size() + data_bytes());
  out.push_back(static_cast<uint8_t>(min_bits_));
  const unsigned roots = 1u << min_bits_;
  size_t block = out.size();  // where the open sub-block's length goes
  out.push_back(0);
  const auto put = [&](uint8_t byte) {
    // A new sub-block opens only when a byte needs it, so exactly 255 bytes leave no empty block,
    // which would end the data early.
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
    // The clear and end codes, roots and roots + 1, keep their values under a renaming.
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
