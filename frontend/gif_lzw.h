#pragma once
// GIF's LZW compression of one image's indices. The result is kept as codes rather than bytes:
// a recording's frames are compressed as they come, before the global table is known, and
// renaming the indices (a bijection onto table entries of a table of the same size) changes
// only the values of the single-index codes, never the parse, the code widths or the size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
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
  static LzwCodes encode(size_t n, int min_bits, SymbolAt symbol) {
    return encode_either(n, min_bits, [&symbol](size_t i) {
      const unsigned s = symbol(i);
      return static_cast<uint16_t>(s | s << 8);
    });
  }
  static LzwCodes encode(const uint8_t* symbols, size_t n, int min_bits) {
    return encode(n, min_bits, [symbols](size_t i) { return symbols[i]; });
  }

  // The same, where a pixel may be stored as either of two symbols that show alike (a pixel
  // left as it was, or drawn in the colour it has): choices(i) gives the first in its low
  // byte and the other in its high byte, the same twice where there is no choice. The parse
  // stays greedy: it keeps to the symbol it took last where it can, else it takes whichever
  // the dictionary continues with, the first one when both or neither.
  template <typename ChoicesAt>
  static LzwCodes encode_either(size_t n, int min_bits, ChoicesAt choices);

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

template <typename ChoicesAt>
LzwCodes LzwCodes::encode_either(size_t n, int min_bits, ChoicesAt choices) {
  LzwCodes out;
  out.min_bits_ = min_bits;
  const unsigned alphabet = 1u << min_bits, clear = alphabet, eof = clear + 1;
  unsigned next = eof + 1;  // the code the next new string gets
  int width = min_bits + 1;
  unsigned widen_at = 1u << width;
  const auto emit = [&](unsigned code) {
    out.codes_.push_back(static_cast<uint16_t>(code | static_cast<unsigned>(width) << kWidthShift));
    out.bits_ += static_cast<unsigned>(width);
    if (next >= widen_at && code <= kMaxCode) widen_at = 1u << ++width;
  };
  const auto can_be = [&](size_t i, unsigned s) {
    const unsigned c = choices(i);
    return (c & 0xFF) == s || c >> 8 == s;
  };
  LzwDictionary dict(min_bits);
  // Screens are mostly runs of one index. The dictionary's strings of one symbol s, s^1 ..
  // s^longest[s], are kept apart, so that a run is parsed by counting its pixels rather than by
  // a lookup per pixel; the codes come out as the lookups would give them.
  std::vector<uint16_t> longest(alphabet, 1);
  const std::unique_ptr<uint16_t[]> run_codes(new uint16_t[alphabet * (kMaxCode + 2)]);
  const auto run_code = [&](unsigned s, unsigned length) -> uint16_t& {
    return run_codes[s * (kMaxCode + 2) + length];
  };
  for (unsigned s = 0; s < alphabet; ++s) run_code(s, 1) = static_cast<uint16_t>(s);
  // After emitting the current string, the next string starts: the dictionary takes the
  // current one with s after it, or is full and starts again.
  const auto grow = [&](unsigned current, unsigned s) {
    if (next >= kMaxCode) {
      emit(clear);
      dict.clear(next);
      std::fill(longest.begin(), longest.end(), 1);
      next = eof + 1;
      width = min_bits + 1;
      widen_at = 1u << width;
      return false;
    }
    dict.add(current, s, static_cast<uint16_t>(next++));
    return true;
  };
  constexpr unsigned kMixed = ~0u;  // the current string is not one symbol repeated
  emit(clear);
  unsigned current = choices(0) & 0xFF, run_symbol = current, run_length = 1, last = current;
  size_t i = 1;
  while (i < n) {
    if (run_symbol != kMixed && can_be(i, run_symbol)) {
      const unsigned s = run_symbol;
      // As many more of s as the dictionary has strings for.
      const size_t end = std::min(n, i + (longest[s] - run_length));
      size_t j = i;
      while (j < end && can_be(j, s)) ++j;
      run_length += static_cast<unsigned>(j - i);
      current = run_code(s, run_length);
      i = j;
      if (i == n || !can_be(i, s)) continue;
      // One s more than the dictionary holds.
      emit(current);
      if (grow(current, s)) {
        run_code(s, run_length + 1) = static_cast<uint16_t>(next - 1);
        longest[s] = static_cast<uint16_t>(run_length + 1);
      }
      current = s, run_length = 1;
      ++i;
      continue;
    }
    const unsigned c = choices(i);
    unsigned s = c & 0xFF, other = c >> 8;
    if (other == last) std::swap(s, other);
    uint16_t longer = dict.child(current, s);
    if (longer == 0 && other != s) {
      longer = dict.child(current, other);
      if (longer != 0) s = other;
    }
    last = s;
    if (longer != 0) {
      current = longer, run_symbol = kMixed;
      ++i;
      continue;
    }
    emit(current);
    grow(current, s);
    current = s, run_symbol = s, run_length = 1;
    ++i;
  }
  emit(current);
  emit(eof);
  out.codes_.shrink_to_fit();
  return out;
}

}  // namespace kx98
