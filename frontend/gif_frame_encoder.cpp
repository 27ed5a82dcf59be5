#include "frontend/gif_frame_encoder.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "frontend/failure.h"
#include "machine/screen.h"

namespace kx98 {

namespace {

// One way of storing a frame: the table it uses (none: the global one), the transparent
// index (-1: none) and its pixels as indices.
struct Encoding {
  ColourMap local;
  int transparent = -1;
  std::vector<GifByteType> raster;
};

int append_bytes(GifFileType* gif, const GifByteType* data, int n) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(gif->UserData);
  bytes->insert(bytes->end(), data, data + n);
  return n;
}

// The frame's image block, encoded by giflib into memory: everything it writes after the
// screen descriptor. Empty on failure.
std::vector<uint8_t> encode_image(const ColorMapObject* global, const Rect& r, const Encoding& e) {
  std::vector<uint8_t> bytes;
  int err = 0;
  GifFileType* gif = EGifOpen(&bytes, append_bytes, &err);
  if (gif == nullptr) return {};
  std::vector<uint8_t> image;
  if (EGifPutScreenDesc(gif, pc98::Screen::kWidth, pc98::Screen::kHeight, 8, 0, global) == GIF_OK) {
    const size_t header = bytes.size();
    if (EGifPutImageDesc(gif, r.x0, r.y0, r.width(), r.height(), false, e.local.get()) == GIF_OK &&
        EGifPutLine(gif, const_cast<GifByteType*>(e.raster.data()), r.width() * r.height()) ==
            GIF_OK)
      image.assign(bytes.begin() + static_cast<long>(header), bytes.end());
  }
  EGifCloseFile(gif, &err);
  return image;
}

// Every pixel in its colour.
Encoding opaque(const GifFrame& fr, const GlobalPalette& palette) {
  Encoding e;
  const bool global_pays = palette.pays_for(fr.colours);
  std::vector<uint8_t> remap(fr.colours.size());
  for (size_t c = 0; c < fr.colours.size(); ++c)
    remap[c] = global_pays ? palette.index(fr.colours[c]) : static_cast<uint8_t>(c);
  if (!global_pays) e.local = make_colour_map(fr.colours);
  e.raster.resize(fr.pixels.size());
  for (size_t i = 0; i < fr.pixels.size(); ++i) e.raster[i] = remap[fr.pixels[i]];
  return e;
}

// Any entry of the global table the frame does not draw with can mean "keep"; -1 when it
// draws with all of them.
int free_global_entry(const GlobalPalette& palette, const std::vector<uint32_t>& shown) {
  std::vector<bool> taken(static_cast<size_t>(palette.size()), false);
  for (uint32_t c : shown) taken[palette.index(c)] = true;
  for (size_t t = 0; t < taken.size(); ++t)
    if (!taken[t]) return static_cast<int>(t);
  return -1;
}

// Unchanged pixels transparent: only the changed ones need colours (changed_used marks them).
Encoding transparent(const GifFrame& fr, const GlobalPalette& palette,
                     const std::vector<bool>& changed_used) {
  Encoding e;
  std::vector<uint32_t> shown;
  for (size_t c = 0; c < fr.colours.size(); ++c)
    if (changed_used[c]) shown.push_back(fr.colours[c]);
  std::vector<uint8_t> remap(fr.colours.size(), 0);
  if (palette.pays_for(shown, 1)) e.transparent = free_global_entry(palette, shown);
  if (e.transparent >= 0) {
    for (size_t c = 0; c < fr.colours.size(); ++c)
      if (changed_used[c]) remap[c] = palette.index(fr.colours[c]);
  } else {
    for (size_t c = 0; c < fr.colours.size(); ++c)
      if (changed_used[c]) remap[c] = index_of(shown, fr.colours[c]);
    e.transparent = static_cast<int>(shown.size());
    shown.push_back(0);
    e.local = make_colour_map(shown);
  }
  e.raster.resize(fr.pixels.size());
  const auto keep = static_cast<GifByteType>(e.transparent);
  for (size_t i = 0; i < fr.pixels.size(); ++i)
    e.raster[i] = fr.changed[i] ? remap[fr.pixels[i]] : keep;
  return e;
}

}  // namespace

EncodedFrame encode_frame(const GifFrame& fr, const GlobalPalette& palette) {
  // The colours the changed pixels need: all a frame with a transparent index shows.
  std::vector<bool> changed_used(fr.colours.size(), false);
  bool all_changed = true;
  for (size_t i = 0; i < fr.pixels.size(); ++i) {
    if (fr.changed[i]) {
      changed_used[fr.pixels[i]] = true;
    } else {
      all_changed = false;
    }
  }
  // Whichever way is smaller, measured by encoding both.
  EncodedFrame out{encode_image(palette.map(), fr.rect, opaque(fr, palette)), -1};
  if (all_changed) return out;
  const Encoding t = transparent(fr, palette, changed_used);
  std::vector<uint8_t> other = encode_image(palette.map(), fr.rect, t);
  if (!other.empty() && (out.image.empty() || other.size() < out.image.size())) {
    out.image.swap(other);
    out.transparent = t.transparent;
  }
  return out;
}

std::vector<EncodedFrame> encode_frames(const std::vector<GifFrame>& frames,
                                        const GlobalPalette& palette) {
  std::vector<EncodedFrame> encoded(frames.size());
  std::atomic<size_t> next_frame{0};
  const auto worker = [&] {
    for (size_t k = next_frame++; k < frames.size(); k = next_frame++)
      encoded[k] = encode_frame(frames[k], palette);
  };
  const unsigned helpers = std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u) - 1;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  for (const EncodedFrame& e : encoded)
    if (e.image.empty()) throw Failure{kFailureStatus, "cannot encode a GIF frame"};
  return encoded;
}

}  // namespace kx98
