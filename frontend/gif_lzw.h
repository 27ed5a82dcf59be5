#pragma once
// GIF's LZW compression of one image's indices. The result is kept as codes rather than bytes:
// a recording's frames are compressed as they come, before the global table is known, and
// renaming the indices (a bijection onto table entries of a table of the same size) changes
// only the values of the single-index codes, never the parse, the code widths or the size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx98 {

class LzwCodes {
 public:
  // The minimum code size GIF stores for a table of `entries` (a power of two): at least 2.
  static int min_code_bits(int entries);

  // Compresses n symbols, each < 2^min_bits, the way giflib does: a clear code first, a
  // clear code whenever the dictionary is full, codes widened as soon as the dictionary
  // needs it. symbol(i) gives the i-th symbol; n must be at least 1.
  template <typename SymbolAt>
  static LzwCodes encode(size_t n, int min_bits, SymbolAt symbol);
  static LzwCodes encode(const uint8_t* symbols, size_t n, int min_bits) {
    return encode(n, min_bits, [symbols](size_t i) { return symbols[i]; });
  }

  int min_bits() const { return min_bits_; }
  // Bytes of the image data as the GIF holds it: the minimum code size, the codes in
  // sub-blocks of at most 255 bytes, each led by its length, and the empty block that ends
  // them.
  size_t data_bytes() const;
  // Appends the image data, each single-index code s written as rename[s] (nullptr: as is).
  void write(std::vector<uint8_t>& out, const uint8_t* rename = nullptr) const;

 private:
  static constexpr int kMaxCode = 4095;
  static constexpr int kWidthShift = 12;

  int min_bits_ = 2;
  uint64_t bits_ = 0;            // total bits of the codes
  std::vector<uint16_t> codes_;  // code | width << kWidthShift
};

// The children of every dictionary string, one row of the alphabet per code: a lookup per
// pixel, no hashing. Rows are cleared only as far as they were used.
class LzwDictionary {
 public:
  explicit LzwDictionary(int min_bits)
      : alphabet_(size_t{1} << min_bits), child_(alphabet_ * 4096, 0) {}
  uint16_t child(unsigned code, unsigned symbol) const { return child_[code * alphabet_ + symbol]; }
  void add(unsigned code, unsigned symbol, uint16_t next) {
    child_[code * alphabet_ + symbol] = next;
  }
  void clear(unsigned used_codes) {
    std::fill(child_.begin(), child_.begin() + static_cast<long>(used_codes * alphabet_), 0);
  }

 private:
  size_t alphabet_;
  std::vector<uint16_t> child_;
};

template <typename SymbolAt>
LzwCodes LzwCodes::encode(size_t n, int min_bits, SymbolAt symbol) {
  LzwCodes out;
  out.min_bits_ = min_bits;
  out.codes_.reserve(n / 8 + 16);
  const unsigned clear = 1u << min_bits, eof = clear + 1;
  unsigned next = eof + 1;  // the code the next new string gets
  int width = min_bits + 1;
  unsigned widen_at = 1u << width;
  const auto emit = [&](unsigned code) {
    out.codes_.push_back(static_cast<uint16_t>(code | static_cast<unsigned>(width) << kWidthShift));
    out.bits_ += static_cast<unsigned>(width);
    if (next >= widen_at && code <= kMaxCode) widen_at = 1u << ++width;
  };
  LzwDictionary dict(min_bits);
  emit(clear);
  unsigned current = symbol(0);
  for (size_t i = 1; i < n; ++i) {
    const unsigned s = symbol(i);
    const uint16_t longer = dict.child(current, s);
    if (longer != 0) {
      current = longer;
      continue;
    }
    emit(current);
    if (next >= kMaxCode) {
      emit(clear);
      dict.clear(next);
      next = eof + 1;
      width = min_bits + 1;
      widen_at = 1u << width;
    } else {
      dict.add(current, s, static_cast<uint16_t>(next++));
    }
    current = s;
  }
  emit(current);
  emit(eof);
  return out;
}

}  // namespace kx98
