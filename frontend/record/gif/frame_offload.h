#pragma once
// Where a recording's frames are compressed when this process has no threads to do it while
// the machine runs (the page, whose Web Workers each have memory of their own): each frame's
// job goes out as it comes (frame_bytes.h); at the end each frame's colours come back, from
// which the recording's global table is made, and the frames, stored against it.
#include <cstdint>
#include <vector>

#include "frontend/record/gif/frame_encoder.h"
#include "frontend/record/gif/palette.h"

namespace kx98 {

class GifFrameOffload {
 public:
  virtual ~GifFrameOffload() = default;
  virtual void add(const std::vector<uint8_t>& job) = 0;
  // Each frame's colours (its CodedFrame's), in the order added, once the last is compressed.
  virtual std::vector<std::vector<uint32_t>> colours() = 0;
  // Each frame stored against the global table, in the order added. Both throw Failure for a
  // frame that could not be compressed or stored.
  virtual std::vector<EncodedFrame> finish(const GlobalPalette& palette) = 0;
};

}  // namespace kx98
