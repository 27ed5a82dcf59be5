#pragma once
// One frame of a recording as the recorder takes it in: the rectangle that changed, its
// colours and its pixels, ready for the palette choice and the encoder.
#include <cstdint>
#include <vector>

#include "frontend/changed_rect.h"

namespace kx98 {

struct GifFrame {
  uint64_t start_ns = 0;
  Rect rect;                      // the rectangle stored
  std::vector<uint32_t> colours;  // distinct colours of the rectangle, ascending
  std::vector<uint8_t> pixels;    // width * height indices into colours, row by row
  std::vector<uint8_t> changed;   // width * height: 1 where the pixel differs from before
};

}  // namespace kx98
