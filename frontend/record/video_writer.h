#pragma once
// A recording as a video through FFmpeg's libraries: H.264 (libx264) in MP4 or VP9
// (libvpx-vp9) in WebM. Each screen is one frame whose timestamp is its machine time in
// milliseconds, and the last frame lasts until the recording's end, so that the video has the
// machine's own uneven timing and length; --fps resamples to a constant rate instead.
//
// The default is 4:2:0 (what browsers play) at a visually lossless quality; lossless encodes
// RGB exactly (H.264 RGB or VP9 4:4:4 RGB), which many players and browsers do not play. The
// file is put together in memory and written out whole, so it can go to a pipe too; an MP4's
// index goes ahead of its frames, so that it plays as it arrives.
#include <cstdint>
#include <memory>

#include "frontend/record/frame_writer.h"
#include "frontend/record/recording_format.h"

namespace kx98 {

class VideoWriter : public FrameWriter {
 public:
  enum class Container { mp4, webm };
  static constexpr int kDefaultCrfH264 = 18, kDefaultCrfVp9 = 32;
  static constexpr int kMaxCrfH264 = 51, kMaxCrfVp9 = 63;

  // Starts the encoder; throws Failure when FFmpeg lacks the encoder or cannot open it.
  // scale: each pixel a scale x scale block.
  VideoWriter(Container container, const VideoOptions& options, int scale = 1);
  ~VideoWriter() override;

  uint64_t unit_ns() const override { return 1'000'000; }
  void add(const pc98::IndexedScreen& now, const pc98::IndexedScreen* before, const Rect& r,
           uint64_t start_ns) override;
  void finish(const FrameTimes& times, OutputFile& out) override;

 private:
  struct Codec;
  std::unique_ptr<Codec> codec_;
};

}  // namespace kx98
