#pragma once
// A recording as an animated lossless WebP, made by libwebp's animation encoder, which keeps
// of each frame only what changed; delays in milliseconds.
#include <cstdint>
#include <memory>

#include "frontend/record/frame_writer.h"

namespace kx98 {

class WebpWriter : public FrameWriter {
 public:
  // Throws Failure when libwebp cannot start. scale: each pixel a scale x scale block.
  explicit WebpWriter(bool loop, int scale = 1);
  ~WebpWriter() override;

  uint64_t unit_ns() const override { return 1'000'000; }
  void add(const pc98::IndexedScreen& now, const pc98::IndexedScreen* before, const Rect& r,
           uint64_t start_ns) override;
  void finish(const FrameTimes& times, OutputFile& out) override;

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
  int scale_;
};

}  // namespace kx98
