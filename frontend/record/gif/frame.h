#pragma once
// One frame of a recording as the recorder takes it in: the rectangle that changed, its
// colours and its pixels, ready for the palette choice and the encoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/app/changed_rect.h"
#include "machine/screen.h"

namespace kx98 {

struct GifFrame {
  uint64_t start_ns = 0;
  Rect rect;  // the rectangle stored
  // Distinct colours of the rectangle: ascending from take_gif_frame, as they first appear
  // from take_gif_frame_as_seen; the encoder takes either.
  std::vector<uint32_t> colours;
  std::vector<uint8_t> pixels;  // width * height indices into colours, row by row
  // Bit i % 64 of word i / 64 set where pixel i differs from before: an eighth of a byte a
  // pixel, as the frame waits for a helper.
  std::vector<uint64_t> changed;

  bool changed_at(size_t i) const { return (changed[i / 64] >> (i % 64) & 1) != 0; }
  void set_changed(size_t i) { changed[i / 64] |= uint64_t{1} << (i % 64); }
};

// The frame of a rectangle of a screen, against the same rectangle of the screen shown before
// (nullptr: the first frame, where every pixel is new). Its colours, indices and changes come
// from one pass over the pixels. In two halves, for a recorder that leaves the second to a
// helper: the frame with its colours in the order they first appear, then those put in
// ascending order. `spare`, a frame done with, lends its storage.
GifFrame take_gif_frame_as_seen(const Rect& rect, const pc98::IndexedScreen& now,
                                const pc98::IndexedScreen* before, uint64_t start_ns,
                                GifFrame spare = {});
void sort_colours(GifFrame& frame);

// The frame with each pixel an n x n block of itself: rectangle, indices and changes.
GifFrame enlarge_gif_frame(const GifFrame& frame, int n);

inline GifFrame take_gif_frame(const Rect& rect, const pc98::IndexedScreen& now,
                               const pc98::IndexedScreen* before, uint64_t start_ns) {
  GifFrame f = take_gif_frame_as_seen(rect, now, before, start_ns);
  sort_colours(f);
  return f;
}

}  // namespace kx98
