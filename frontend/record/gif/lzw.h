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

  // The code a dictionary fills up at: giflib's encoder starts again there.
  static constexpr unsigned kFullTable = 4095;

  // Compresses n symbols, each < 2^min_bits, as giflib does (a clear code first, codes
  // widened as soon as the dictionary needs it, a greedy parse), except that the dictionary
  // starts again with a clear code as soon as it reaches `clear_at` codes (kFullTable: when
  // full, as giflib); n must be at least 1. With a bound, the compression stops as soon as
  // its codes take more than `bound_bits`, and complete() is false: a caller that has a
  // smaller way already loses nothing by it.
  static LzwCodes encode_clearing_at(unsigned clear_at, const uint8_t* symbols, size_t n,
                                     int min_bits, uint64_t bound_bits = UINT64_MAX);
  // The smallest of those for each of kClearAt: what a dictionary learnt of one part of a
  // screen (a band of colour, a line of text) helps little with the parts below it, while its
  // codes keep growing wider, so that a dictionary kept small often pays.
  static LzwCodes encode(const uint8_t* symbols, size_t n, int min_bits,
                         uint64_t bound_bits = UINT64_MAX);

  // The same, where a pixel may be stored as either of two symbols that show alike (a pixel
  // left as it was, or drawn in the colour it has): choices(i) gives the first in its low
  // byte and the other in its high byte, the same twice where there is no choice. The parse
  // stays greedy: it keeps to the symbol it took last where it can, else it takes whichever
  // the dictionary continues with, the first one when both or neither.
  template <typename ChoicesAt>
  static LzwCodes encode_either_clearing_at(unsigned clear_at, size_t n, int min_bits,
                                            ChoicesAt choices, uint64_t bound_bits = UINT64_MAX);
  template <typename ChoicesAt>
  static LzwCodes encode_either(size_t n, int min_bits, ChoicesAt choices,
                                uint64_t bound_bits = UINT64_MAX) {
    return smallest(bound_bits, [&](unsigned clear_at, uint64_t bound) {
      return encode_either_clearing_at(clear_at, n, min_bits, choices, bound);
    });
  }

  int min_bits() const { return min_bits_; }
  // The dictionary size it starts again at.
  unsigned clear_at() const { return clear_at_; }
  // False when a bound stopped the compression: then only bits() holds, a lower bound.
  bool complete() const { return complete_; }
  uint64_t bits() const { return bits_; }
  // Bytes of the image data as the GIF holds it: the minimum code size, the codes in
  // sub-blocks of at most 255 bytes, each led by its length, and the empty block that ends
  // them.
  size_t data_bytes() const { return data_bytes_for(bits_); }
  static size_t data_bytes_for(uint64_t bits) {
    const size_t bytes = static_cast<size_t>((bits + 7) / 8);
    return 1 + bytes + (bytes + 254) / 255 + 1;
  }
  // The most bits whose image data takes at most `bytes`.
  static uint64_t bits_within(size_t bytes);
  // Appends the image data, each single-index code s written as rename[s] (nullptr: as is).
  void write(std::vector<uint8_t>& out, const uint8_t* rename = nullptr) const;

 private:
  static constexpr int kMaxCode = 4095;
  static constexpr int kWidthShift = 12;
  // The dictionary sizes tried, ascending: measured on recordings, most big frames do best
  // between 448 and 1280 codes; more sizes than these gain a little for much more time.
  static constexpr unsigned kClearAt[] = {640, 1024, kFullTable};
  template <typename Parse>
  static LzwCodes run_parse(unsigned clear_at, int min_bits, uint64_t bound_bits, Parse parse);
  // The smallest of encode(clear_at, bound) over kClearAt, each bounded by the smallest before
  // it, so that one of a size past `bound_bits` is given up as soon as it is. The tries do
  // not depend on the bound: with one no smaller than the result, the result is the same.
  template <typename Encode>
  static LzwCodes smallest(uint64_t bound_bits, Encode encode);

  int min_bits_ = 2;
  bool complete_ = true;
  unsigned clear_at_ = kFullTable;
  bool cleared_ = false;         // the dictionary started again before the end
  uint64_t bits_ = 0;            // total bits of the codes
  std::vector<uint16_t> codes_;  // code | width << kWidthShift
};

// What a compression works in, kept by each thread from one frame to the next: the children
// of every dictionary string, one row of the alphabet per code (a lookup per pixel, no
// hashing), and the codes of the strings of one symbol repeated.
class LzwScratch {
 public:
  static LzwScratch& of_this_thread() {
    thread_local LzwScratch scratch;
    return scratch;
  }
  // Ready for an alphabet of 2^min_bits symbols, the dictionary empty.
  void start(int min_bits) {
    // A compression that did not finish (an exception) may have left any row in use.
    std::fill(child_.begin(), child_.begin() + static_cast<long>(dirty_), 0);
    alphabet_ = size_t{1} << min_bits;
    const size_t entries = alphabet_ * 4096;
    if (child_.size() < entries) child_.resize(entries, 0);
    dirty_ = entries;
    if (run_codes_.size() < alphabet_ * kRunStride) run_codes_.resize(alphabet_ * kRunStride);
    longest_.assign(alphabet_, 1);
    for (unsigned s = 0; s < alphabet_; ++s) run_code(s, 1) = static_cast<uint16_t>(s);
  }
  // Rows below used_codes may be in use; the others are clear.
  void finish(unsigned used_codes) { dirty_ = used_codes * alphabet_; }

  uint16_t child(unsigned code, unsigned symbol) const { return child_[code * alphabet_ + symbol]; }
  void add(unsigned code, unsigned symbol, uint16_t next) {
    child_[code * alphabet_ + symbol] = next;
  }
  void clear(unsigned used_codes) {
    std::fill(child_.begin(), child_.begin() + static_cast<long>(used_codes * alphabet_), 0);
    std::fill(longest_.begin(), longest_.end(), 1);
  }
  // The strings s, s s, ..., s^longest(s) are in the dictionary, s^k as run_code(s, k).
  uint16_t& longest(unsigned s) { return longest_[s]; }
  uint16_t& run_code(unsigned s, unsigned length) { return run_codes_[s * kRunStride + length]; }

 private:
  static constexpr size_t kRunStride = 4097;
  size_t alphabet_ = 0;
  size_t dirty_ = 0;  // entries of child_ from the start that may be set
  std::vector<uint16_t> child_;
  std::vector<uint16_t> run_codes_;
  std::vector<uint16_t> longest_;
};

template <typename Encode>
LzwCodes LzwCodes::smallest(uint64_t bound_bits, Encode encode) {
  LzwCodes best;
  bool any = false;
  for (const unsigned clear_at : kClearAt) {
    // A complete one that comes later is smaller.
    const uint64_t bound =
        any && best.complete_ ? std::min(bound_bits, best.bits_ - 1) : bound_bits;
    LzwCodes codes = encode(clear_at, bound);
    // A dictionary that never reached clear_at codes is the same with any larger one.
    const bool last = codes.complete_ && !codes.cleared_;
    if (!any || codes.complete_) best = std::move(codes), any = true;
    if (last) break;
  }
  return best;
}

// The state of one compression: the codes emitted, the code widths, the dictionary's growth.
template <typename Parse>
LzwCodes LzwCodes::run_parse(unsigned clear_at, int min_bits, uint64_t bound_bits, Parse parse) {
  LzwCodes out;
  out.min_bits_ = min_bits;
  out.clear_at_ = clear_at;
  const unsigned alphabet = 1u << min_bits, clear = alphabet, eof = clear + 1;
  unsigned next = eof + 1;  // the code the next new string gets
  int width = min_bits + 1;
  unsigned widen_at = 1u << width;
  LzwScratch& dict = LzwScratch::of_this_thread();
  dict.start(min_bits);
  const auto emit = [&](unsigned code) {
    out.codes_.push_back(static_cast<uint16_t>(code | static_cast<unsigned>(width) << kWidthShift));
    out.bits_ += static_cast<unsigned>(width);
    if (next >= widen_at && code <= kMaxCode) widen_at = 1u << ++width;
  };
  // After emitting the current string, the next string starts: the dictionary takes the
  // current one with s after it (the code it gets), or is full and starts again (0).
  const auto grow = [&](unsigned current, unsigned s) -> uint16_t {
    if (next >= clear_at) {
      out.cleared_ = true;
      emit(clear);
      dict.clear(next);
      next = eof + 1;
      width = min_bits + 1;
      widen_at = 1u << width;
      return 0;
    }
    dict.add(current, s, static_cast<uint16_t>(next));
    return static_cast<uint16_t>(next++);
  };
  const auto over = [&] { return out.bits_ > bound_bits; };
  emit(clear);
  const unsigned last = parse(dict, emit, grow, over);
  if (over()) {
    out.complete_ = false;
  } else {
    emit(last);
    emit(eof);
    out.complete_ = !over();
  }
  dict.finish(next);
  out.codes_.shrink_to_fit();
  return out;
}

template <typename ChoicesAt>
LzwCodes LzwCodes::encode_either_clearing_at(unsigned clear_at, size_t n, int min_bits,
                                             ChoicesAt choices, uint64_t bound_bits) {
  return run_parse(
      clear_at, min_bits, bound_bits, [&](LzwScratch& dict, auto& emit, auto& grow, auto& over) {
        const auto can_be = [&](size_t i, unsigned s) {
          const unsigned c = choices(i);
          return (c & 0xFF) == s || c >> 8 == s;
        };
        // Screens are mostly runs of one index. The dictionary's strings of one symbol s, s^1 ..
        // s^longest(s), are kept apart, so that a run is parsed by counting its pixels rather than
        // by a lookup per pixel; the codes come out as the lookups would give them.
        constexpr unsigned kMixed = ~0u;  // the current string is not one symbol repeated
        unsigned current = choices(0) & 0xFF, run_symbol = current, run_length = 1, last = current;
        size_t i = 1;
        while (i < n) {
          if (run_symbol != kMixed && can_be(i, run_symbol)) {
            const unsigned s = run_symbol;
            // As many more of s as the dictionary has strings for.
            const size_t end = std::min(n, i + (dict.longest(s) - run_length));
            size_t j = i;
            while (j < end && can_be(j, s)) ++j;
            run_length += static_cast<unsigned>(j - i);
            current = dict.run_code(s, run_length);
            i = j;
            if (i == n || !can_be(i, s)) continue;
            // One s more than the dictionary holds.
            emit(current);
            if (const uint16_t code = grow(current, s)) {
              dict.run_code(s, run_length + 1) = code;
              dict.longest(s) = static_cast<uint16_t>(run_length + 1);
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
          if (over()) return current;
          current = s, run_symbol = s, run_length = 1;
          ++i;
        }
        return current;
      });
}

}  // namespace kx98
