#pragma once
// Where a recording's frames are compressed when this process has no threads to do it while
// the machine runs (the page, whose Web Workers each have memory of their own): each frame's
// job goes out as it comes (frame_bytes.h), and every frame comes back compressed at the end.
#include <cstdint>
#include <vector>

#include "frontend/record/gif/frame_encoder.h"

namespace kx98 {

class GifFrameOffload {
 public:
  virtual ~GifFrameOffload() = default;
  virtual void add(const std::vector<uint8_t>& job) = 0;
  // Every frame added, compressed, in the order added, once the last is; throws Failure when
  // one could not be.
  virtual std::vector<CodedFrame> coded() = 0;
};

}  // namespace kx98
