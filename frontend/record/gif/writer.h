#pragma once
// A recording as an animated GIF: each frame compressed as it comes
// (frontend/record/gif/frame_store.h), timed in 1/100 s.
#include <cstdint>
#include <memory>
#include <utility>

#include "frontend/record/frame_writer.h"
#include "frontend/record/gif/frame_store.h"

namespace kx98 {

class GifWriter : public FrameWriter {
 public:
  // A frame that would last less than 2/100 s (which browsers stretch to 1/10 s) is not shown.
  static constexpr uint64_t kMinDelayCs = 2;

  explicit GifWriter(bool loop, int scale = 1, std::shared_ptr<GifFrameOffload> offload = nullptr)
      : loop_(loop), scale_(scale), frames_({}, scale, std::move(offload)) {}

  uint64_t unit_ns() const override { return 10'000'000; }
  uint64_t min_units() const override { return kMinDelayCs; }
  void add(const pc98::IndexedScreen& now, const pc98::IndexedScreen* before, const Rect& r,
           uint64_t start_ns) override {
    frames_.add(now, before, r, start_ns);
  }
  void finish(const FrameTimes& times, OutputFile& out) override;

 private:
  bool loop_;
  int scale_;
  GifFrameStore frames_;
};

}  // namespace kx98
