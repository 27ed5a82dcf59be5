#include "frontend/record/gif/frame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "frontend/record/enlarge.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kx98 {

namespace {

// The colours of one frame, numbered as they first appear: a small open-addressed table, as a
// pixel that is not the one before it (text, edges) is looked up on every call.
class ColourNumbers {
 public:
  ColourNumbers() { keys_.fill(kEmpty); }

  uint8_t number(uint32_t c) {
    unsigned h = (c * 0x9E3779B1u) >> 24;
    for (;; h = (h + 1) & 255) {
      if (keys_[h] == c) return numbers_[h];
      if (keys_[h] == kEmpty) break;
    }
    keys_[h] = c;
    numbers_[h] = static_cast<uint8_t>(seen_.size());
    seen_.push_back(c);
    return numbers_[h];
  }
  const std::vector<uint32_t>& seen() const { return seen_; }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no colour of a screen (0x00RRGGBB)
  std::array<uint32_t, 256> keys_;
  std::array<uint8_t, 256> numbers_{};
  std::vector<uint32_t> seen_;
};

// Whether the 8 pixels at p are all c.
inline bool eight_are(const uint32_t* p, uint32_t c) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi32(static_cast<int>(c));
  const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), v);
  const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), v);
  return _mm_movemask_epi8(_mm_and_si128(a, b)) == 0xFFFF;
#else
  uint32_t d = 0;
  for (int k = 0; k < 8; ++k) d |= p[k] ^ c;
  return d == 0;
#endif
}

// Bit k set where a[k] differs from b[k], for k < n (at most 64).
inline uint64_t differ_bits(const uint32_t* a, const uint32_t* b, size_t n) {
  uint64_t m = 0;
  size_t k = 0;
#if defined(__SSE2__)
  const auto eq = [a, b](size_t at) {
    return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
  };
  for (; k + 16 <= n; k += 16) {
    // Sixteen comparisons narrowed to a byte each, their top bits one mask.
    const __m128i same =
        _mm_packs_epi16(_mm_packs_epi32(eq(k), eq(k + 4)), _mm_packs_epi32(eq(k + 8), eq(k + 12)));
    m |= static_cast<uint64_t>(~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFFFu) << k;
  }
  for (; k + 4 <= n; k += 4) {
    const unsigned same = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(eq(k))));
    m |= static_cast<uint64_t>(~same & 0xFu) << k;
  }
#endif
  for (; k < n; ++k) m |= static_cast<uint64_t>(a[k] != b[k]) << k;
  return m;
}

uint8_t index_of_sorted(const std::vector<uint32_t>& sorted, uint32_t c) {
  return static_cast<uint8_t>(std::lower_bound(sorted.begin(), sorted.end(), c) - sorted.begin());
}

}  // namespace

GifFrame take_gif_frame_as_seen(const Rect& r, const uint32_t* now, const uint32_t* before,
                                size_t stride, uint64_t start_ns, GifFrame spare) {
  GifFrame f = std::move(spare);
  f.start_ns = start_ns;
  f.rect = r;
  const size_t w = static_cast<size_t>(r.width()), h = static_cast<size_t>(r.height());
  f.pixels.resize(w * h);
  f.changed.assign((w * h + 63) / 64 + 1, 0);  // a word more for the last bits' spill
  // A screen has a few dozen colours at most, in runs: the last one seen settles most pixels.
  ColourNumbers numbers;
  uint32_t last = now[0];
  uint8_t last_index = numbers.number(last);
  uint8_t* pixel = f.pixels.data();
  uint64_t* changed = f.changed.data();
  size_t i = 0;  // the row's first pixel in the frame
  for (size_t y = 0; y < h; ++y) {
    const uint32_t* row = now + y * stride;
    for (size_t x = 0; x < w;) {
      if (x + 8 <= w && eight_are(row + x, last)) {
        // A run: on sixteen at a time while it lasts.
        const uint64_t v = 0x0101010101010101ull * last_index;
        std::memcpy(pixel + x, &v, 8);
        x += 8;
        while (x + 16 <= w && eight_are(row + x, last) && eight_are(row + x + 8, last)) {
          std::memcpy(pixel + x, &v, 8);
          std::memcpy(pixel + x + 8, &v, 8);
          x += 16;
        }
        continue;
      }
      const size_t end = std::min(w, x + 8);
      for (; x < end; ++x) {
        const uint32_t c = row[x];
        if (c != last) last = c, last_index = numbers.number(c);
        pixel[x] = last_index;
      }
    }
    if (before != nullptr) {
      const uint32_t* prev = before + y * stride;
      for (size_t x = 0; x < w; x += 64) {
        const uint64_t b = differ_bits(row + x, prev + x, std::min<size_t>(64, w - x));
        const size_t at = i + x;
        changed[at / 64] |= b << (at % 64);
        if (at % 64 != 0) changed[at / 64 + 1] |= b >> (64 - at % 64);
      }
    }
    pixel += w, i += w;
  }
  if (before == nullptr) {
    const size_t n = w * h;
    std::fill(f.changed.begin(), f.changed.begin() + static_cast<long>(n / 64), ~uint64_t{0});
    if (n % 64 != 0) f.changed[n / 64] = (uint64_t{1} << (n % 64)) - 1;
  }
  f.colours = numbers.seen();
  return f;
}

GifFrame enlarge_gif_frame(const GifFrame& f, int n) {
  const size_t w = static_cast<size_t>(f.rect.width()), h = static_cast<size_t>(f.rect.height());
  const size_t k = static_cast<size_t>(n);
  GifFrame out;
  out.start_ns = f.start_ns;
  out.rect = enlarged(f.rect, n);
  out.colours = f.colours;
  out.pixels = enlarged(f.pixels.data(), w, h, w, k);
  std::vector<uint8_t> changed(w * h);
  for (size_t i = 0; i < changed.size(); ++i) changed[i] = f.changed_at(i) ? 1 : 0;
  changed = enlarged(changed.data(), w, h, w, k);
  out.changed.assign((changed.size() + 63) / 64 + 1, 0);
  for (size_t i = 0; i < changed.size(); ++i)
    if (changed[i] != 0) out.set_changed(i);
  return out;
}

void sort_colours(GifFrame& f) {
  const std::vector<uint32_t> seen = f.colours;
  std::sort(f.colours.begin(), f.colours.end());
  std::array<uint8_t, 256> ascending{};
  bool renumbered = false;
  for (size_t k = 0; k < seen.size(); ++k) {
    ascending[k] = index_of_sorted(f.colours, seen[k]);
    renumbered |= ascending[k] != k;
  }
  if (renumbered)
    for (uint8_t& p : f.pixels) p = ascending[p];
}

}  // namespace kx98
