#include "machine/screen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "machine/console.h"
#include "machine/font.h"
#include "machine/graphics.h"
#include "machine/machine.h"
#include "machine/palette.h"
#include "machine/text_memory.h"

namespace pc98 {

namespace {

// Spreads the 8 pixels of a plane byte into the 8 nibbles of a word, leftmost pixel (bit 7)
// in the lowest nibble, so that four planes combine into eight palette indices with three
// shifts, two to a byte.
constexpr std::array<uint32_t, 256> make_spread() {
  std::array<uint32_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned k = 0; k < 8; ++k)
      if (v & (0x80u >> k)) t[v] |= 1u << (4 * k);
  return t;
}
constexpr std::array<uint32_t, 256> kSpread = make_spread();

// The 8 pixels of a plane byte in the 8 bytes of a word, leftmost (bit 7) lowest.
constexpr std::array<uint64_t, 256> make_spread_bytes() {
  std::array<uint64_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned k = 0; k < 8; ++k)
      if (v & (0x80u >> k)) t[v] |= uint64_t{1} << (8 * k);
  return t;
}
constexpr std::array<uint64_t, 256> kSpreadBytes = make_spread_bytes();

// The 8 palette indices of a byte column, pixel k in byte k as memory holds them.
inline uint64_t column_indices(uint8_t b, uint8_t r, uint8_t g, uint8_t i) {
  const uint64_t v =
      kSpreadBytes[b] | kSpreadBytes[r] << 1 | kSpreadBytes[g] << 2 | kSpreadBytes[i] << 3;
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(v);
  return v;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KX98_COMPOSE_SSSE3 1

// The palette as three tables of bytes: blue, green and red, the bytes of 0x00RRGGBB as they
// lie in memory (the fourth is 0).
struct ByteTables {
  alignas(16) uint8_t b[16], g[16], r[16];
};

// Sixteen pixels' colours from their indices, one in each byte of idx.
__attribute__((target("ssse3"), always_inline)) inline void put_sixteen(__m128i idx, __m128i tb,
                                                                        __m128i tg, __m128i tr,
                                                                        uint32_t* to) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i pb = _mm_shuffle_epi8(tb, idx), pg = _mm_shuffle_epi8(tg, idx),
                pr = _mm_shuffle_epi8(tr, idx);
  const __m128i bg_lo = _mm_unpacklo_epi8(pb, pg), bg_hi = _mm_unpackhi_epi8(pb, pg);
  const __m128i r_lo = _mm_unpacklo_epi8(pr, zero), r_hi = _mm_unpackhi_epi8(pr, zero);
  auto* out = reinterpret_cast<__m128i*>(to);
  _mm_storeu_si128(out, _mm_unpacklo_epi16(bg_lo, r_lo));
  _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg_lo, r_lo));
  _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bg_hi, r_hi));
  _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bg_hi, r_hi));
}
// Or the indices themselves.
__attribute__((target("ssse3"), always_inline)) inline void put_sixteen(__m128i idx, __m128i,
                                                                        __m128i, __m128i,
                                                                        uint8_t* to) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), idx);
}

// Sixteen pixels at a time, where the processor looks up 16 bytes at once: the byte columns
// i, i + 1, ... before `end` of one line, two at a time. Returns the first column left.
template <typename Pixel>
__attribute__((target("ssse3"), always_inline)) inline int compose_columns(
    const uint8_t* const planes[4], int i, int end, const ByteTables& t, Pixel* px) {
  const __m128i tb = _mm_load_si128(reinterpret_cast<const __m128i*>(t.b));
  const __m128i tg = _mm_load_si128(reinterpret_cast<const __m128i*>(t.g));
  const __m128i tr = _mm_load_si128(reinterpret_cast<const __m128i*>(t.r));
  const __m128i zero = _mm_setzero_si128();
  const uint8_t *p0 = planes[0], *p1 = planes[1], *p2 = planes[2], *p3 = planes[3];
  // Pixel k of a column's index in byte k.
  const auto indices = [&](int c) {
    return kSpreadBytes[p0[c]] | kSpreadBytes[p1[c]] << 1 | kSpreadBytes[p2[c]] << 2 |
           kSpreadBytes[p3[c]] << 3;
  };
  // Sixteen columns at once: the index of pixel k of every column from bit 7 - k of the four
  // planes' bytes, then turned from a vector of each k into a vector of each two columns.
  const auto load = [](const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  for (; i + 16 <= end; i += 16, px += 128) {
    __m128i q0 = load(p0 + i), q1 = load(p1 + i), q2 = load(p2 + i), q3 = load(p3 + i);
    __m128i a[8];
    for (int k = 0; k < 8; ++k) {
      // A byte's top bit as its sign; then the next bit up.
      const auto bit = [&](__m128i q, int weight) {
        return _mm_and_si128(_mm_cmpgt_epi8(zero, q), _mm_set1_epi8(static_cast<char>(weight)));
      };
      a[k] =
          _mm_or_si128(_mm_or_si128(bit(q0, 1), bit(q1, 2)), _mm_or_si128(bit(q2, 4), bit(q3, 8)));
      q0 = _mm_add_epi8(q0, q0), q1 = _mm_add_epi8(q1, q1);
      q2 = _mm_add_epi8(q2, q2), q3 = _mm_add_epi8(q3, q3);
    }
    const __m128i b0 = _mm_unpacklo_epi8(a[0], a[1]), b1 = _mm_unpackhi_epi8(a[0], a[1]);
    const __m128i b2 = _mm_unpacklo_epi8(a[2], a[3]), b3 = _mm_unpackhi_epi8(a[2], a[3]);
    const __m128i b4 = _mm_unpacklo_epi8(a[4], a[5]), b5 = _mm_unpackhi_epi8(a[4], a[5]);
    const __m128i b6 = _mm_unpacklo_epi8(a[6], a[7]), b7 = _mm_unpackhi_epi8(a[6], a[7]);
    const __m128i c0 = _mm_unpacklo_epi16(b0, b2), c1 = _mm_unpackhi_epi16(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi16(b1, b3), c3 = _mm_unpackhi_epi16(b1, b3);
    const __m128i c4 = _mm_unpacklo_epi16(b4, b6), c5 = _mm_unpackhi_epi16(b4, b6);
    const __m128i c6 = _mm_unpacklo_epi16(b5, b7), c7 = _mm_unpackhi_epi16(b5, b7);
    put_sixteen(_mm_unpacklo_epi32(c0, c4), tb, tg, tr, px);
    put_sixteen(_mm_unpackhi_epi32(c0, c4), tb, tg, tr, px + 16);
    put_sixteen(_mm_unpacklo_epi32(c1, c5), tb, tg, tr, px + 32);
    put_sixteen(_mm_unpackhi_epi32(c1, c5), tb, tg, tr, px + 48);
    put_sixteen(_mm_unpacklo_epi32(c2, c6), tb, tg, tr, px + 64);
    put_sixteen(_mm_unpackhi_epi32(c2, c6), tb, tg, tr, px + 80);
    put_sixteen(_mm_unpacklo_epi32(c3, c7), tb, tg, tr, px + 96);
    put_sixteen(_mm_unpackhi_epi32(c3, c7), tb, tg, tr, px + 112);
  }
  // Two columns at once, their indices from the table.
  for (; i + 1 < end; i += 2, px += 16)
    put_sixteen(_mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(indices(i))),
                                   _mm_cvtsi64_si128(static_cast<long long>(indices(i + 1)))),
                tb, tg, tr, px);
  return i;
}

// The same, compiled for each: the AVX encoding of the same instructions needs fewer copies.
__attribute__((target("ssse3"))) int compose_columns_ssse3(const uint8_t* const planes[4], int i,
                                                           int end, const ByteTables& t,
                                                           uint32_t* px) {
  return compose_columns(planes, i, end, t, px);
}
__attribute__((target("avx2"))) int compose_columns_avx2(const uint8_t* const planes[4], int i,
                                                         int end, const ByteTables& t,
                                                         uint32_t* px) {
  return compose_columns(planes, i, end, t, px);
}
__attribute__((target("ssse3"))) int compose_columns_ssse3(const uint8_t* const planes[4], int i,
                                                           int end, const ByteTables& t,
                                                           uint8_t* px) {
  return compose_columns(planes, i, end, t, px);
}
__attribute__((target("avx2"))) int compose_columns_avx2(const uint8_t* const planes[4], int i,
                                                         int end, const ByteTables& t,
                                                         uint8_t* px) {
  return compose_columns(planes, i, end, t, px);
}
#endif

// What a stopped display shows and what text of a colour shows, in either kind of screen.
constexpr uint32_t blank_pixel(uint32_t*) {
  return 0;
}
constexpr uint8_t blank_pixel(uint8_t*) {
  return IndexedScreen::kText;
}

// A text colour (bit 0 blue, 1 red, 2 green) at full intensity.
constexpr uint32_t text_rgb(unsigned grb) {
  return (grb & 2 ? 0xFF0000u : 0u) | (grb & 4 ? 0x00FF00u : 0u) | (grb & 1 ? 0x0000FFu : 0u);
}

// The byte columns of one line from bx0 up to bx1, the colours through the pair table.
void compose_line_rest(const uint8_t* const planes[4], int i, int bx1,
                       const std::array<uint64_t, 256>& pair, uint32_t* px) {
  for (; i <= bx1; ++i, px += 8) {
    const uint32_t idx = kSpread[planes[0][i]] | kSpread[planes[1][i]] << 1 |
                         kSpread[planes[2][i]] << 2 | kSpread[planes[3][i]] << 3;
    const uint64_t colours[4] = {pair[idx & 0xFF], pair[idx >> 8 & 0xFF], pair[idx >> 16 & 0xFF],
                                 pair[idx >> 24]};
    std::memcpy(px, colours, sizeof colours);
  }
}
// Or the indices.
void compose_line_rest(const uint8_t* const planes[4], int i, int bx1,
                       const std::array<uint64_t, 256>&, uint8_t* px) {
  for (; i <= bx1; ++i, px += 8) {
    const uint64_t v = column_indices(planes[0][i], planes[1][i], planes[2][i], planes[3][i]);
    std::memcpy(px, &v, sizeof v);
  }
}

// Byte columns bx0 … bx1 of lines y0 … y1, into `screen`, whose first line is line top.
template <typename Pixel>
void compose_graphics(const ScreenInputs& in, const ScreenRect& r, Pixel* screen, int top) {
  const int bx0 = r.x0 / 8, bx1 = r.x1 / 8;
  if (!in.display_on) {
    for (int y = r.y0; y <= r.y1; ++y) {
      Pixel* px = screen + static_cast<size_t>(y - top) * Screen::kWidth;
      std::fill(px + r.x0, px + r.x1 + 1, blank_pixel(px));
    }
    return;
  }
#if KX98_COMPOSE_SSSE3
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  ByteTables tables;
  for (int k = 0; k < 16; ++k) {
    tables.b[k] = static_cast<uint8_t>(in.rgb[k]);
    tables.g[k] = static_cast<uint8_t>(in.rgb[k] >> 8);
    tables.r[k] = static_cast<uint8_t>(in.rgb[k] >> 16);
  }
#endif
  // The colours of two pixels at once, as they lie in memory, from the byte of their two
  // indices (the left one low). Indices need none.
  std::array<uint64_t, 256> pair;
  if constexpr (sizeof(Pixel) == 4)
    for (unsigned v = 0; v < 256; ++v) {
      const uint32_t two[2] = {in.rgb[v & 0xF], in.rgb[v >> 4]};
      std::memcpy(&pair[v], two, sizeof two);
    }
  for (int y = r.y0; y <= r.y1; ++y) {
    const size_t line = static_cast<size_t>(y) * Graphics::kBytesPerLine;
    const uint8_t* const planes[4] = {in.planes[0] + line, in.planes[1] + line, in.planes[2] + line,
                                      in.planes[3] + line};
    Pixel* px = screen + static_cast<size_t>(y - top) * Screen::kWidth + bx0 * 8;
    int i = bx0;
#if KX98_COMPOSE_SSSE3
    if (ssse3) {
      const int to = avx2 ? compose_columns_avx2(planes, i, bx1 + 1, tables, px)
                          : compose_columns_ssse3(planes, i, bx1 + 1, tables, px);
      px += (to - i) * 8;
      i = to;
    }
#endif
    compose_line_rest(planes, i, bx1, pair, px);
  }
}

// A text colour (bit 0 blue, 1 red, 2 green) in either kind of screen.
constexpr uint32_t text_pixel(unsigned grb, uint32_t*) {
  return text_rgb(grb);
}
constexpr uint8_t text_pixel(unsigned grb, uint8_t*) {
  return static_cast<uint8_t>(IndexedScreen::kText + grb);
}

// The pixel lines of one text cell as it shows (one byte per line, bit 7 leftmost): its glyph
// unless blinked off, underlined, reversed, and the cursor's two bottom lines inverted.
void cell_pattern(const Font& font, uint8_t attr, uint8_t b0, uint8_t b1, bool cursor,
                  bool phase_shown, uint8_t (&pat)[20]) {
  if (attr & TextMemory::kShown) {
    const bool hidden = (attr & TextMemory::kBlink) && !phase_shown;
    if (!hidden) {
      if (b1 != 0) {
        // Half of a full-width character: the JIS code less 20h in the first byte, the
        // right half marked by bit 7.
        const uint16_t jis = static_cast<uint16_t>(((b0 & 0x7F) + 0x20) << 8 | b1);
        const auto& g = font.full(jis);
        const int shift = b0 & 0x80 ? 0 : 8;
        for (int y = 0; y < 16; ++y) pat[y] = static_cast<uint8_t>(g[y] >> shift);
      } else {
        const auto& g = font.half(b0);
        std::copy(g.begin(), g.end(), pat);
      }
      if (attr & TextMemory::kUnderline) pat[15] = 0xFF;
    }
    if (attr & TextMemory::kReverse)
      for (uint8_t& line : pat) line = static_cast<uint8_t>(~line);
  }
  // The cursor inverts the two bottom glyph lines, so that it shows on any cell.
  if (cursor) {
    pat[14] = static_cast<uint8_t>(~pat[14]);
    pat[15] = static_cast<uint8_t>(~pat[15]);
  }
}

// The text cells inside r, which lies on cell boundaries, into px, whose first line is line
// top.
template <typename Pixel>
void compose_text(const ScreenInputs& in, const Font& font, const ScreenRect& r, Pixel* px,
                  int top) {
  const int lines = in.lines;
  const int row_h = text_row_height(lines);
  const int cursor_cell = in.cursor_cell;

  const int row_end = std::min(lines, r.y1 / row_h + 1);
  const int col_end = r.x1 / 8 + 1;
  for (int row = r.y0 / row_h; row < row_end; ++row) {
    for (int col = r.x0 / 8; col < col_end; ++col) {
      const int off = TextMemory::cell_offset(col, row);
      const uint8_t attr = in.attrs[off];
      const uint8_t b0 = in.chars[off];
      const uint8_t b1 = in.chars[off + 1];
      const bool cursor = row * TextMemory::kCols + col == cursor_cell;
      const bool shown = attr & TextMemory::kShown;
      if (!cursor) {
        if (!shown) continue;  // "secret": nothing of the cell shows
        // The common case: a blank cell that lets the graphics through.
        if (!(attr & (TextMemory::kReverse | TextMemory::kUnderline)) && b1 == 0 &&
            (b0 == ' ' || b0 == 0))
          continue;
      }
      uint8_t pat[20] = {};
      cell_pattern(font, attr, b0, b1, cursor, in.phase_shown, pat);

      // The cursor on a cell that shows nothing is white.
      const Pixel colour = text_pixel(shown ? attr >> 5 : 7u, px);
      Pixel* cell = px + static_cast<size_t>(row * row_h - top) * Screen::kWidth + col * 8;
      for (int y = 0; y < row_h; ++y, cell += Screen::kWidth) {
        const uint8_t bits = pat[y];
        if (bits == 0) continue;
        if (bits == 0xFF) {
          std::fill(cell, cell + 8, colour);
          continue;
        }
        for (int k = 0; k < 8; ++k)
          if (bits & (0x80 >> k)) cell[k] = colour;
      }
    }
  }
}

}  // namespace

void ScreenRect::add(const ScreenRect& r) {
  x0 = std::min(x0, r.x0), y0 = std::min(y0, r.y0);
  x1 = std::max(x1, r.x1), y1 = std::max(y1, r.y1);
}

int shown_lines(const Console& console) {
  return console.lines == 20 ? 20 : 25;
}

bool blink_phase_shown(uint32_t vsync) {
  return (vsync / kBlinkRetraces) % 2 == 0;
}

int cursor_cell(const Console& c, int lines, bool phase_shown) {
  return c.cursor_visible && phase_shown && c.cursor_x >= 0 && c.cursor_x < TextMemory::kCols &&
                 c.cursor_y >= 0 && c.cursor_y < lines
             ? c.cursor_y * TextMemory::kCols + c.cursor_x
             : -1;
}

void compose_region(const ScreenInputs& inputs, const Font& font, const ScreenRect& r,
                    Screen& out) {
  if (r.empty()) return;
  out.pixels.resize(static_cast<size_t>(Screen::kWidth) * Screen::kHeight);
  compose_graphics(inputs, r, out.pixels.data(), 0);
  compose_text(inputs, font, r, out.pixels.data(), 0);
}

void compose_region(const ScreenInputs& inputs, const Font& font, const ScreenRect& r,
                    IndexedScreen& out) {
  for (int k = 0; k < 16; ++k) out.colours[static_cast<size_t>(k)] = inputs.rgb[k];
  for (unsigned k = 0; k < 8; ++k) out.colours[IndexedScreen::kText + k] = text_rgb(k);
  if (r.empty()) return;
  out.indices.resize(static_cast<size_t>(Screen::kWidth) * Screen::kHeight);
  compose_graphics(inputs, r, out.indices.data(), 0);
  compose_text(inputs, font, r, out.indices.data(), 0);
}

void compose_region_lines(const ScreenInputs& inputs, const Font& font, const ScreenRect& r,
                          uint32_t* lines) {
  if (r.empty()) return;
  compose_graphics(inputs, r, lines, r.y0);
  compose_text(inputs, font, r, lines, r.y0);
}

namespace {
// What the sources show, with the colours in rgb.
ScreenInputs inputs_of(const ScreenSources& s, uint32_t (&rgb)[16]) {
  for (int i = 0; i < 16; ++i) rgb[i] = s.palette.rgb(i, s.gfx.analog);
  const auto& page = s.gfx.page(s.gfx.display_page);
  const int lines = shown_lines(s.console);
  const bool phase = blink_phase_shown(s.vsync);
  return ScreenInputs{s.gfx.display_on,
                      rgb,
                      {page[0].data(), page[1].data(), page[2].data(), page[3].data()},
                      s.tvram.bytes.data(),
                      s.tvram.bytes.data() + TextMemory::kAttrOffset,
                      lines,
                      cursor_cell(s.console, lines, phase),
                      phase};
}
}  // namespace

void compose_screen(const ScreenSources& s, const Font& font, Screen& out) {
  uint32_t rgb[16];
  compose_region(inputs_of(s, rgb), font, ScreenRect::whole_screen(), out);
}

void compose_sources_lines(const ScreenSources& s, const Font& font, const ScreenRect& r,
                           uint32_t* lines) {
  uint32_t rgb[16];
  compose_region_lines(inputs_of(s, rgb), font, r, lines);
}

void compose_screen(const Machine& machine, const Font& font, Screen& out) {
  compose_screen(ScreenSources{machine.gfx, machine.palette, machine.tvram, machine.console,
                               machine.vsync_count()},
                 font, out);
}

}  // namespace pc98
