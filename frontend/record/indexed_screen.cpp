#include "frontend/record/indexed_screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KX98_MATCH_AVX2 1
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace kx98 {

namespace {

constexpr int kScreenW = pc98::Screen::kWidth;
constexpr size_t kTableSize = pc98::IndexedScreen::kColours;

const uint8_t* numbers_at(const pc98::IndexedScreen& s, int y, int x) {
  return s.indices.data() + static_cast<size_t>(y) * kScreenW + x;
}

#if KX98_MATCH_AVX2
// The entries of a 32-entry table at the bytes of v (each below 32).
__attribute__((target("avx2"), always_inline)) inline __m256i look_up(__m256i lo, __m256i hi,
                                                                      __m256i v) {
  // Bit 4 of each byte moved to its top, where the blend looks.
  return _mm256_blendv_epi8(_mm256_shuffle_epi8(lo, v), _mm256_shuffle_epi8(hi, v),
                            _mm256_slli_epi16(v, 3));
}

// Bit k set where the entries of p[k] in table a and of q[k] in table b differ, k < 32.
__attribute__((target("avx2"), always_inline)) inline uint32_t differ32(
    const uint8_t* p, const uint8_t* q, __m256i a_lo, __m256i a_hi, __m256i b_lo, __m256i b_hi) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  return ~static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(look_up(a_lo, a_hi, x), look_up(b_lo, b_hi, y))));
}

__attribute__((target("avx2"))) uint64_t differ_bits_avx2(const uint8_t* p, const uint8_t* q,
                                                          const uint8_t* of_a,
                                                          const uint8_t* of_b) {
  const __m256i a_lo =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(of_a)));
  const __m256i a_hi =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(of_a + 16)));
  const __m256i b_lo =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(of_b)));
  const __m256i b_hi =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(of_b + 16)));
  return static_cast<uint64_t>(differ32(p + 32, q + 32, a_lo, a_hi, b_lo, b_hi)) << 32 |
         differ32(p, q, a_lo, a_hi, b_lo, b_hi);
}

const bool kMatchAvx2 = __builtin_cpu_supports("avx2");
#endif

#if defined(__wasm_simd128__)
// The entries of a 32-entry table at the bytes of v (each below 32): a swizzle gives 0 for a
// lane out of its 16, so each half of the table answers for its own numbers.
v128_t look_up(v128_t lo, v128_t hi, v128_t v) {
  return wasm_v128_or(wasm_i8x16_swizzle(lo, v),
                      wasm_i8x16_swizzle(hi, wasm_i8x16_sub(v, wasm_i8x16_splat(16))));
}

uint64_t differ_bits_simd128(const uint8_t* p, const uint8_t* q, const uint8_t* of_a,
                             const uint8_t* of_b) {
  const v128_t a_lo = wasm_v128_load(of_a), a_hi = wasm_v128_load(of_a + 16);
  const v128_t b_lo = wasm_v128_load(of_b), b_hi = wasm_v128_load(of_b + 16);
  uint64_t same = 0;
  for (int k = 0; k < 64; k += 16) {
    const v128_t x = look_up(a_lo, a_hi, wasm_v128_load(p + k));
    const v128_t y = look_up(b_lo, b_hi, wasm_v128_load(q + k));
    same |= static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_i8x16_eq(x, y))) << k;
  }
  return ~same;
}
#endif

}  // namespace

ColourMatch::ColourMatch(const pc98::IndexedScreen& a, const pc98::IndexedScreen& b)
    : same_table_(a.colours == b.colours),
      a_last64_(a.indices.data() + a.indices.size() - 64),
      b_last64_(b.indices.data() + b.indices.size() - 64) {
  for (size_t i = 0; i < kTableSize; ++i) {
    size_t j = 0;
    while (a.colours[j] != a.colours[i]) ++j;
    of_a[i] = static_cast<uint8_t>(j);
  }
  if (same_table_) {
    of_b = of_a;
    return;
  }
  for (size_t i = 0; i < kTableSize; ++i) {
    size_t j = 0;
    while (j < kTableSize && a.colours[j] != b.colours[i]) ++j;
    if (j == kTableSize)  // a colour of b's alone
      for (j = 32; b.colours[j - 32] != b.colours[i];) ++j;
    of_b[i] = static_cast<uint8_t>(j);
  }
}

uint64_t ColourMatch::differ_bits(const uint8_t* p, const uint8_t* q, size_t n) const {
#if KX98_MATCH_AVX2
  // A row's last pixels with the next ones after them (inside the screen), left out after.
  if (kMatchAvx2 && p <= a_last64_ && q <= b_last64_)
    return differ_bits_avx2(p, q, of_a.data(), of_b.data()) &
           (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1);
#endif
#if defined(__wasm_simd128__)
  if (p <= a_last64_ && q <= b_last64_)
    return differ_bits_simd128(p, q, of_a.data(), of_b.data()) &
           (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1);
#endif
  uint64_t m = 0;
  size_t k = 0;
  // With one table, eight equal numbers are eight alike pixels: looked up only where not.
  if (same_table_)
    for (; k + 8 <= n; k += 8) {
      uint64_t u, v;
      std::memcpy(&u, p + k, 8);
      std::memcpy(&v, q + k, 8);
      if (u == v) continue;
      for (size_t j = k; j < k + 8; ++j) m |= static_cast<uint64_t>(of_a[p[j]] != of_b[q[j]]) << j;
    }
  for (; k < n; ++k) m |= static_cast<uint64_t>(of_a[p[k]] != of_b[q[k]]) << k;
  return m;
}

namespace {

// The first pixel of p[0..n) that differs from q, or n.
size_t first_differing(const ColourMatch& m, const uint8_t* p, const uint8_t* q, size_t n) {
  for (size_t x = 0; x < n; x += 64)
    if (const uint64_t d = m.differ_bits(p + x, q + x, std::min<size_t>(64, n - x)))
      return x + static_cast<size_t>(std::countr_zero(d));
  return n;
}

// The last pixel of p[from..n) that differs from q, where one is known to.
size_t last_differing(const ColourMatch& m, const uint8_t* p, const uint8_t* q, size_t from,
                      size_t n) {
  for (size_t end = n;; end -= 64) {
    const size_t x = end >= from + 64 ? end - 64 : from;
    if (const uint64_t d = m.differ_bits(p + x, q + x, end - x))
      return x + 63 - static_cast<size_t>(std::countl_zero(d));
  }
}

}  // namespace

Rect changed_rect(const pc98::IndexedScreen& a, const pc98::IndexedScreen& b, const Rect& within) {
  Rect d;
  if (within.empty()) return d;
  const ColourMatch m(a, b);
  const auto n = static_cast<size_t>(within.width());
  for (int y = within.y0; y <= within.y1; ++y) {
    const uint8_t* p = numbers_at(a, y, within.x0);
    const uint8_t* q = numbers_at(b, y, within.x0);
    // Most rows of a frame are unchanged: with one table, a comparison of the row settles them.
    if (m.same_table() && std::memcmp(p, q, n) == 0) continue;
    const size_t l = first_differing(m, p, q, n);
    if (l == n) continue;
    const size_t r = last_differing(m, p, q, l, n);
    d.add(Rect{within.x0 + static_cast<int>(l), y, within.x0 + static_cast<int>(r), y});
  }
  return d;
}

bool same_within(const pc98::IndexedScreen& a, const pc98::IndexedScreen& b, const Rect& r) {
  if (r.empty()) return true;
  const ColourMatch m(a, b);
  const auto n = static_cast<size_t>(r.width());
  for (int y = r.y0; y <= r.y1; ++y) {
    const uint8_t* p = numbers_at(a, y, r.x0);
    const uint8_t* q = numbers_at(b, y, r.x0);
    if (m.same_table() && std::memcmp(p, q, n) == 0) continue;
    if (first_differing(m, p, q, n) != n) return false;
  }
  return true;
}

void copy_rect(const pc98::IndexedScreen& from, const Rect& r, pc98::IndexedScreen& to) {
  to.colours = from.colours;
  if (r.empty()) return;
  const auto n = static_cast<size_t>(r.width());
  for (int y = r.y0; y <= r.y1; ++y)
    std::memcpy(to.indices.data() + static_cast<size_t>(y) * kScreenW + r.x0,
                numbers_at(from, y, r.x0), n);
}

void paint_rect(const pc98::IndexedScreen& from, const Rect& r, pc98::Screen& to) {
  if (r.empty()) return;
  for (int y = r.y0; y <= r.y1; ++y) {
    const uint8_t* p = numbers_at(from, y, r.x0);
    uint32_t* out = to.pixels.data() + static_cast<size_t>(y) * kScreenW + r.x0;
    for (int x = 0; x <= r.x1 - r.x0; ++x) out[x] = from.colours[p[x]];
  }
}

bool number_colours(const pc98::Screen& from, pc98::IndexedScreen& to) {
  size_t count = 0;
  uint32_t last = 0;
  uint8_t last_number = 0;
  to.colours.fill(0);
  for (size_t i = 0; i < from.pixels.size(); ++i) {
    const uint32_t c = from.pixels[i];
    if (i == 0 || c != last) {
      size_t k = 0;
      while (k < count && to.colours[k] != c) ++k;
      if (k == count) {
        if (count == kTableSize) return false;
        to.colours[count++] = c;
      }
      last = c;
      last_number = static_cast<uint8_t>(k);
    }
    to.indices[i] = last_number;
  }
  return true;
}

}  // namespace kx98
