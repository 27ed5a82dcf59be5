/*
 * Turns a rectangle of an indexed screen into a frame with a compact colour list of its own. Each
 * row is translated from the screen's colour numbers to the frame's, and compared with the screen
 * before to set one bit per changed pixel. The number table and colour list carry over from row to
 * row, so a colour keeps its index throughout the frame. Enlarging and sorting work later on the
 * finished frame and keep pixels, colours and change bits in step.
 */
#include "frontend/record/gif/frame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "frontend/record/enlarge.h"
#include "frontend/record/indexed_screen.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KX98_FRAME_AVX2 1
#endif

namespace kx98 {

namespace {

// The frame's number of each colour number of the screen; kNone for one not seen yet.
constexpr uint8_t kNone = 0xFF;
using FrameNumbers = std::array<uint8_t, 32>;

#if KX98_FRAME_AVX2
// As far as it can: the last pixels of a row too when 32 can be read from them (the screen
// goes on after the row).
__attribute__((target("avx2"))) size_t renumber_avx2(const uint8_t* row, size_t w, size_t readable,
                                                     const FrameNumbers& number, uint8_t* out,
                                                     bool& unseen) {
  // A byte shuffle looks up 16 entries by the low four bits, so the 32 numbers take two tables.
  // Shifting left by 3 brings bit 4 of each pixel to bit 7, where the blend reads its choice: 18
  // has low bits 2 and bit 4 set, so it takes hi[2], which is number[18].
  const __m256i lo =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(number.data())));
  const __m256i hi = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(number.data() + 16)));
  __m256i none = _mm256_setzero_si256();
  size_t x = 0;
  const __m256i kNones = _mm256_set1_epi8(static_cast<char>(kNone));
  for (; x + 32 <= w; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const __m256i n = _mm256_blendv_epi8(_mm256_shuffle_epi8(lo, v), _mm256_shuffle_epi8(hi, v),
                                         _mm256_slli_epi16(v, 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), n);
    none = _mm256_or_si256(none, _mm256_cmpeq_epi8(n, kNones));
  }
  unseen = _mm256_movemask_epi8(none) != 0;
  // Reading past the row is harmless while the screen's storage goes on, but out may end there, so
  // the result goes through a buffer and w - x bytes are copied. The mask keeps the pixels beyond
  // the row from counting as unseen: with w = 40, 8 are left and the mask is 0xFF.
  if (x < w && x + 32 <= readable) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const __m256i n = _mm256_blendv_epi8(_mm256_shuffle_epi8(lo, v), _mm256_shuffle_epi8(hi, v),
                                         _mm256_slli_epi16(v, 3));
    alignas(32) uint8_t last[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(last), n);
    std::memcpy(out + x, last, w - x);
    const auto left = static_cast<unsigned>(w - x);  // below 32
    unseen |= (static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(n, kNones))) &
               ((1u << left) - 1)) != 0;
    x = w;
  }
  return x;
}
// The function above is built for AVX2 whatever the build's flags, so it may run only where this
// is true.
const bool kRenumberAvx2 = __builtin_cpu_supports("avx2");
#endif

// A row of the screen's numbers as the frame's, numbering the colours not seen yet in the order
// they come.
void renumber_row(const uint8_t* row, size_t w, const pc98::IndexedScreen& now,
                  FrameNumbers& number, std::vector<uint32_t>& colours, uint8_t* out) {
  bool unseen = false;
  size_t x = 0;
#if KX98_FRAME_AVX2
  const auto readable = static_cast<size_t>(now.indices.data() + now.indices.size() - row);
  if (kRenumberAvx2) x = renumber_avx2(row, w, readable, number, out, unseen);
#endif
  for (; x < w; ++x) unseen |= (out[x] = number[row[x]]) == kNone;
  // A row with no new colour is done after one pass. Otherwise the second pass visits just the
  // pixels still at kNone, left to right, which gives the order of first appearance.
  if (!unseen) return;
  for (x = 0; x < w; ++x) {
    if (out[x] != kNone) continue;
    uint8_t& n = number[row[x]];
    if (n == kNone) {
      // Another number may mean the same colour: the frame holds each colour once.
      const uint32_t c = now.colours[row[x]];
      const auto it = std::find(colours.begin(), colours.end(), c);
      // When the colour is not found this is the list's size, the very index push_back then gives
      // it.
      n = static_cast<uint8_t>(it - colours.begin());
      if (it == colours.end()) colours.push_back(c);
    }
    out[x] = n;
  }
}

// c must be in the list; for a missing colour this would be the place of the next larger one.
uint8_t index_of_sorted(const std::vector<uint32_t>& sorted, uint32_t c) {
  return static_cast<uint8_t>(std::lower_bound(sorted.begin(), sorted.end(), c) - sorted.begin());
}

}  // namespace

GifFrame take_gif_frame_as_seen(const Rect& r, const pc98::IndexedScreen& now,
                                const pc98::IndexedScreen* before, uint64_t start_ns,
                                GifFrame spare) {
  // The spare's vectors keep their capacity, and everything they held is reset or overwritten
  // below.
  GifFrame f = std::move(spare);
  f.start_ns = start_ns;
  f.rect = r;
  f.colours.clear();
  const size_t w = static_cast<size_t>(r.width()), h = static_cast<size_t>(r.height());
  f.pixels.resize(w * h);
  f.changed.assign((w * h + 63) / 64 + 1, 0);  // a word more for the last bits' spill
  FrameNumbers number;
  number.fill(kNone);
  uint64_t* changed = f.changed.data();
  const std::optional<ColourMatch> match =
      before != nullptr ? std::optional<ColourMatch>(std::in_place, now, *before) : std::nullopt;
  constexpr size_t kStride = pc98::Screen::kWidth;
  // Screen rows lie kStride apart, while the frame's rows are packed w apart; i counts in the
  // packed layout.
  const size_t offset = static_cast<size_t>(r.y0) * kStride + static_cast<size_t>(r.x0);
  for (size_t y = 0, i = 0; y < h; ++y, i += w) {
    const uint8_t* row = now.indices.data() + offset + y * kStride;
    renumber_row(row, w, now, number, f.colours, f.pixels.data() + i);
    if (!match) continue;
    const uint8_t* prev = before->indices.data() + offset + y * kStride;
    for (size_t x = 0; x < w; x += 64) {
      const uint64_t b = match->differ_bits(row + x, prev + x, std::min<size_t>(64, w - x));
      const size_t at = i + x;
      changed[at / 64] |= b << (at % 64);
      // Rows need not start on a word boundary, so up to 64 bits may straddle two words. With w =
      // 100, row 1 starts at bit 100: its bits go into word 1 shifted left by 36, and the rest
      // into word 2 shifted right by 28. At a boundary the shift would be by 64, which is
      // undefined, hence the test.
      if (at % 64 != 0) changed[at / 64 + 1] |= b >> (64 - at % 64);
    }
  }
  if (before == nullptr) {
    const size_t n = w * h;
    // Without a screen before, every pixel counts as changed, and the bits past the last pixel
    // stay 0: 100 pixels fill word 0 and the low 36 bits of word 1.
    std::fill(f.changed.begin(), f.changed.begin() + static_cast<long>(n / 64), ~uint64_t{0});
    if (n % 64 != 0) f.changed[n / 64] = (uint64_t{1} << (n % 64)) - 1;
  }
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
  // The change bits are spread to a byte a pixel so that they go through the same enlargement as
  // the indices, then packed again. The colour list is copied unchanged, so the indices stay
  // valid.
  std::vector<uint8_t> changed(w * h);
  for (size_t i = 0; i < changed.size(); ++i) changed[i] = f.changed_at(i) ? 1 : 0;
  changed = enlarged(changed.data(), w, h, w, k);
  out.changed.assign((changed.size() + 63) / 64 + 1, 0);
  for (size_t i = 0; i < changed.size(); ++i)
    if (changed[i] != 0) out.set_changed(i);
  return out;
}

// Maps each old index to its colour's place in the sorted list: colours 30, 10, 20 give ascending
// = 2, 0, 1, so a pixel of 0 becomes 2. Colours must be distinct and at most 256. The pixels are
// left alone when the order was already ascending.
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
