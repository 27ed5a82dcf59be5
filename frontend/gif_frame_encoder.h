#pragma once
// Each frame of a recording as a GIF image block: every pixel in its colour, or the unchanged
// ones transparent, whichever is smaller, from the global table when that pays, else from a
// table of the frame's own.
#include <cstdint>
#include <vector>

#include "frontend/gif_frame.h"
#include "frontend/gif_palette.h"

namespace kx98 {

struct EncodedFrame {
  // Image descriptor, local table and compressed pixels, as the GIF holds them.
  std::vector<uint8_t> image;
  int transparent = -1;  // the index that keeps the pixel shown before; -1: none
};

// One frame; an empty image when giflib failed.
EncodedFrame encode_frame(const GifFrame& frame, const GlobalPalette& palette);

// Every frame, spread over the host's cores (they encode independently). Throws Failure when
// one does not encode.
std::vector<EncodedFrame> encode_frames(const std::vector<GifFrame>& frames,
                                        const GlobalPalette& palette);

}  // namespace kx98
