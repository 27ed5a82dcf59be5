#include "frontend/record/gif/frame_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <utility>

namespace kx98 {

namespace {

// One way of storing a coded frame: its table (none: the global one), the transparent index
// (-1: none), how its indices are renamed, and the size of its image block.
struct Way {
  const std::vector<uint32_t>* local = nullptr;  // colours of the local table
  size_t local_entries = 0;
  int transparent = -1;
  std::array<uint8_t, 256> rename{};
  const LzwCodes* codes = nullptr;

  size_t bytes() const { return 10 + 3 * local_entries + codes->data_bytes(); }
};

// Any entry of the global table the frame does not draw with can mean "keep"; -1 when it
// draws with all of them.
int free_global_entry(const GlobalPalette& palette, const std::vector<uint32_t>& shown) {
  std::vector<bool> taken(static_cast<size_t>(palette.size()), false);
  for (uint32_t c : shown) taken[palette.index(c)] = true;
  for (size_t t = 0; t < taken.size(); ++t)
    if (!taken[t]) return static_cast<int>(t);
  return -1;
}

// Whether the 64 indices at p are all one.
bool one_index(const uint8_t* p) {
  uint64_t first;
  std::memcpy(&first, p, 8);
  if (first != 0x0101010101010101ull * p[0]) return false;
  uint64_t d = 0;
  for (size_t k = 8; k < 64; k += 8) {
    uint64_t v;
    std::memcpy(&v, p + k, 8);
    d |= v ^ first;
  }
  return d == 0;
}

void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Either table has as many entries as the codes were made for (the global table is chosen
// only when it is no bigger than the frame's own, and it holds the frame's indices), so the
// renamed codes keep their widths.
std::vector<uint8_t> image_block(const Rect& r, const Way& w) {
  std::vector<uint8_t> out;
  out.reserve(w.bytes());
  out.push_back(',');
  put16(out, r.x0);
  put16(out, r.y0);
  put16(out, r.width());
  put16(out, r.height());
  if (w.local != nullptr) {
    int bits = 1;
    while ((size_t{1} << bits) < w.local_entries) ++bits;
    out.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
    for (size_t i = 0; i < w.local_entries; ++i) {
      const uint32_t c = i < w.local->size() ? (*w.local)[i] : 0;
      out.push_back(static_cast<uint8_t>(c >> 16));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c));
    }
  } else {
    out.push_back(0);
  }
  w.codes->write(out, w.rename.data());
  return out;
}

}  // namespace

namespace {

// Which indices the changed pixels show (all a frame with a transparent index shows), which
// the pixels left as they were show, and how many changed.
struct PixelSurvey {
  std::array<bool, 256> used{}, kept{};
  size_t changed_pixels = 0;
};

PixelSurvey survey_pixels(const GifFrame& fr) {
  const size_t n = fr.pixels.size();
  const uint8_t* pixels = fr.pixels.data();
  const uint64_t* changed = fr.changed.data();
  // seen[changed << 8 | index]: stores only, so that a run of one index makes no chain of
  // reads and writes.
  std::array<uint8_t, 512> seen{};
  PixelSurvey out;
  for (size_t w = 0; w * 64 < n; ++w) {
    const uint64_t bits = changed[w];
    const size_t end = std::min<size_t>(64, n - w * 64);
    const uint8_t* p = pixels + w * 64;
    if (end == 64 && (bits == 0 || bits == ~uint64_t{0})) {
      // Mostly so: what changed is a few rectangles, in runs of one index.
      uint8_t* mark = seen.data() + (bits != 0 ? 256 : 0);
      if (one_index(p)) {
        mark[p[0]] = 1;
      } else {
        for (size_t k = 0; k < 64; ++k) mark[p[k]] = 1;
      }
      out.changed_pixels += bits != 0 ? 64 : 0;
      continue;
    }
    for (size_t k = 0; k < end; ++k) seen[(bits >> k & 1) << 8 | p[k]] = 1;
    out.changed_pixels +=
        static_cast<size_t>(std::popcount(end < 64 ? bits & ((uint64_t{1} << end) - 1) : bits));
  }
  for (size_t c = 0; c < 256; ++c) out.used[c] = seen[256 + c] != 0, out.kept[c] = seen[c] != 0;
  return out;
}

// choice[changed << 8 | pixel]: a changed pixel is its index among the shown colours; one
// left as it was is the transparent index after them, or its colour where that is shown.
// The low byte is the first symbol, the high byte the other one a pixel may be.
using ChoiceTable = std::array<uint16_t, 512>;

// The colours the changed pixels show, in the frame's order, into `shown`, and each pixel's
// symbols against them.
ChoiceTable choice_table(const GifFrame& fr, const PixelSurvey& survey,
                         std::vector<uint32_t>& shown) {
  std::array<int, 256> shown_as{};
  shown_as.fill(-1);
  for (size_t c = 0; c < fr.colours.size(); ++c) {
    if (!survey.used[c]) continue;
    shown_as[c] = static_cast<int>(shown.size());
    shown.push_back(fr.colours[c]);
  }
  ChoiceTable choice{};
  const auto t = static_cast<unsigned>(shown.size());
  for (size_t c = 0; c < 256; ++c) {
    const unsigned s = shown_as[c] >= 0 ? static_cast<unsigned>(shown_as[c]) : t;
    choice[256 + c] = static_cast<uint16_t>(s | s << 8);
    choice[c] = static_cast<uint16_t>(t | s << 8);
  }
  return choice;
}

// The transparent way's symbols, with the choices where a pixel left as it was may show its
// colour: kept by each thread for the next frame it codes.
struct TransparentSymbols {
  std::vector<uint8_t> all_kept;  // every pixel left as it was the transparent index
  std::vector<uint16_t> choices;  // both symbols of each pixel; only where any_choice
  bool any_choice = false;        // some pixel left as it was has a shown colour

  static TransparentSymbols& of_this_thread() {
    thread_local TransparentSymbols symbols;
    return symbols;
  }

  void fill(const GifFrame& fr, const PixelSurvey& survey, const ChoiceTable& choice) {
    const size_t n = fr.pixels.size();
    all_kept.resize(n);
    choices.resize(n);
    any_choice = false;
    for (size_t c = 0; c < fr.colours.size(); ++c) any_choice |= survey.used[c] && survey.kept[c];
    const uint8_t* pixels = fr.pixels.data();
    const uint64_t* changed = fr.changed.data();
    uint8_t* first = all_kept.data();
    uint16_t* both = choices.data();
    for (size_t w = 0; w * 64 < n; ++w) {
      const uint64_t bits = changed[w];
      const size_t at = w * 64, end = std::min<size_t>(64, n - at);
      const uint8_t* p = pixels + at;
      if (end == 64 && (bits == 0 || bits == ~uint64_t{0})) {
        const uint16_t* table = choice.data() + (bits != 0 ? 256 : 0);
        if (one_index(p)) {
          std::memset(first + at, static_cast<uint8_t>(table[p[0]]), 64);
          if (any_choice) std::fill(both + at, both + at + 64, table[p[0]]);
          continue;
        }
        for (size_t k = 0; k < 64; ++k) first[at + k] = static_cast<uint8_t>(table[p[k]]);
        if (any_choice)
          for (size_t k = 0; k < 64; ++k) both[at + k] = table[p[k]];
        continue;
      }
      for (size_t k = 0; k < end; ++k) {
        const uint16_t c = choice[(bits >> k & 1) << 8 | p[k]];
        both[at + k] = c;
        first[at + k] = static_cast<uint8_t>(c);
      }
    }
  }

  // Every pixel left as it was transparent, or those of a shown colour free to be either:
  // the smaller. The greedy parse does not always gain by the freedom.
  LzwCodes code(int bits, uint64_t bound_bits) const {
    const size_t n = all_kept.size();
    LzwCodes all = LzwCodes::encode(all_kept.data(), n, bits, bound_bits);
    if (!any_choice) return all;
    const uint64_t within =
        all.complete() ? LzwCodes::bits_within(all.data_bytes() - 1) : bound_bits;
    const uint16_t* both = choices.data();
    // At the dictionary size that suits the same pixels without the freedom: trying each again
    // would take as long for little.
    LzwCodes either = LzwCodes::encode_either_clearing_at(
        all.clear_at(), n, bits, [both](size_t i) { return both[i]; }, within);
    return either.complete() ? either : all;
  }
};

// Both ways, each compressed only as far as it could still be the smallest. Either table may
// turn out to be the global one (no bytes) or the frame's own, so a way is given up only
// when it would lose to the other with its own table against none.
void code_both_ways(const GifFrame& fr, const TransparentSymbols& symbols, size_t changed_pixels,
                    CodedFrame& out) {
  const size_t n = fr.pixels.size();
  const int opaque_bits = LzwCodes::min_code_bits(table_size(fr.colours.size()));
  const int bits = LzwCodes::min_code_bits(table_size(out.shown.size() + 1));
  const size_t opaque_table = 3 * static_cast<size_t>(table_size(fr.colours.size()));
  const size_t transparent_table = 3 * static_cast<size_t>(table_size(out.shown.size() + 1));
  // The way that looks the smaller goes first, to bound the other.
  if (2 * changed_pixels < n) {
    LzwCodes transparent = symbols.code(bits, UINT64_MAX);
    out.opaque =
        LzwCodes::encode(fr.pixels.data(), n, opaque_bits,
                         LzwCodes::bits_within(transparent.data_bytes() + transparent_table));
    out.transparent = std::move(transparent);
  } else {
    out.opaque = LzwCodes::encode(fr.pixels.data(), n, opaque_bits);
    LzwCodes transparent =
        symbols.code(bits, LzwCodes::bits_within(out.opaque.data_bytes() + opaque_table - 1));
    if (transparent.complete()) out.transparent = std::move(transparent);
  }
}

}  // namespace

CodedFrame code_frame(const GifFrame& fr) {
  CodedFrame out;
  out.rect = fr.rect;
  out.colours = fr.colours;
  const PixelSurvey survey = survey_pixels(fr);
  if (survey.changed_pixels == fr.pixels.size()) {
    out.opaque = LzwCodes::encode(fr.pixels.data(), fr.pixels.size(),
                                  LzwCodes::min_code_bits(table_size(fr.colours.size())));
    return out;
  }
  const ChoiceTable choice = choice_table(fr, survey, out.shown);
  TransparentSymbols& symbols = TransparentSymbols::of_this_thread();
  symbols.fill(fr, survey, choice);
  code_both_ways(fr, symbols, survey.changed_pixels, out);
  return out;
}

EncodedFrame finish_frame(const CodedFrame& fr, const GlobalPalette& palette) {
  Way opaque;
  opaque.codes = &fr.opaque;
  if (palette.pays_for(fr.colours)) {
    for (size_t c = 0; c < fr.colours.size(); ++c) opaque.rename[c] = palette.index(fr.colours[c]);
  } else {
    std::iota(opaque.rename.begin(), opaque.rename.end(), 0);
    opaque.local = &fr.colours;
    opaque.local_entries = static_cast<size_t>(table_size(fr.colours.size()));
  }
  if (!fr.transparent) return EncodedFrame{image_block(fr.rect, opaque), -1};
  const bool opaque_lost = !fr.opaque.complete();

  Way transparent;
  transparent.codes = &*fr.transparent;
  const size_t k = fr.shown.size();
  if (palette.pays_for(fr.shown, 1)) transparent.transparent = free_global_entry(palette, fr.shown);
  std::vector<uint32_t> local;
  if (transparent.transparent >= 0) {
    for (size_t s = 0; s < k; ++s) transparent.rename[s] = palette.index(fr.shown[s]);
    transparent.rename[k] = static_cast<uint8_t>(transparent.transparent);
  } else {
    std::iota(transparent.rename.begin(), transparent.rename.end(), 0);
    local = fr.shown;
    local.push_back(0);
    transparent.local = &local;
    transparent.local_entries = static_cast<size_t>(table_size(k + 1));
    transparent.transparent = static_cast<int>(k);
  }
  // Ties keep every pixel in its colour.
  if (opaque_lost || transparent.bytes() < opaque.bytes())
    return EncodedFrame{image_block(fr.rect, transparent), transparent.transparent};
  return EncodedFrame{image_block(fr.rect, opaque), -1};
}

}  // namespace kx98
