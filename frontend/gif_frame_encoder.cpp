#include "frontend/gif_frame_encoder.h"

#include <array>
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

CodedFrame code_frame(const GifFrame& fr) {
  CodedFrame out;
  out.rect = fr.rect;
  out.colours = fr.colours;
  const size_t n = fr.pixels.size();
  out.opaque =
      LzwCodes::encode(fr.pixels.data(), n, LzwCodes::min_code_bits(table_size(fr.colours.size())));
  // The colours the changed pixels need: all a frame with a transparent index shows.
  // And the colours of the pixels left as they were.
  std::array<bool, 256> used{}, kept{};
  bool all_changed = true;
  for (size_t i = 0; i < n; ++i) {
    const bool changed = fr.changed_at(i);
    used[fr.pixels[i]] |= changed;
    kept[fr.pixels[i]] |= !changed;
    all_changed &= changed;
  }
  if (all_changed) return out;
  // choice[changed << 8 | pixel]: a changed pixel is its index among the shown colours; one
  // left as it was is the transparent index after them, or its colour where that is shown.
  std::array<uint16_t, 512> choice{};
  std::array<int, 256> shown_as{};
  shown_as.fill(-1);
  for (size_t c = 0; c < fr.colours.size(); ++c) {
    if (!used[c]) continue;
    shown_as[c] = static_cast<int>(out.shown.size());
    out.shown.push_back(fr.colours[c]);
  }
  const auto t = static_cast<unsigned>(out.shown.size());
  for (size_t c = 0; c < 256; ++c) {
    const unsigned s = shown_as[c] >= 0 ? static_cast<unsigned>(shown_as[c]) : t;
    choice[256 + c] = static_cast<uint16_t>(s | s << 8);
    choice[c] = static_cast<uint16_t>(t | s << 8);
  }
  const uint8_t* pixels = fr.pixels.data();
  const uint64_t* changed = fr.changed.data();
  const auto choices = [&](size_t i) {
    return choice[(changed[i / 64] >> (i % 64) & 1) << 8 | pixels[i]];
  };
  const int bits = LzwCodes::min_code_bits(table_size(out.shown.size() + 1));
  // Every pixel left as it was transparent, or those of a shown colour free to be either: the
  // smaller. The greedy parse does not always gain by the freedom.
  LzwCodes all_kept = LzwCodes::encode(n, bits, [&](size_t i) { return choices(i) & 0xFF; });
  bool any_choice = false;  // some pixel left as it was has a shown colour
  for (size_t c = 0; c < fr.colours.size(); ++c) any_choice |= used[c] && kept[c];
  if (any_choice) {
    LzwCodes either = LzwCodes::encode_either(n, bits, choices);
    if (either.data_bytes() < all_kept.data_bytes()) all_kept = std::move(either);
  }
  out.transparent = std::move(all_kept);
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
  if (transparent.bytes() < opaque.bytes())
    return EncodedFrame{image_block(fr.rect, transparent), transparent.transparent};
  return EncodedFrame{image_block(fr.rect, opaque), -1};
}

}  // namespace kx98
