#pragma once
// A recording's frames as they are taken: each is compressed on a helper thread as soon as it
// comes, so that the recording holds compressed codes, not pixels, and the compression runs
// while the machine does.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/record/gif/frame.h"
#include "frontend/record/gif/frame_encoder.h"
#include "frontend/record/gif/frame_offload.h"
#include "frontend/record/gif/palette.h"
#include "machine/screen.h"

namespace kx98 {

// How the store compresses a frame as it comes and stores it against the global table at the
// end: the encoder's own, or a test's that fails.
struct GifFrameCoder {
  CodedFrame (*code)(const GifFrame&) = &code_frame;
  EncodedFrame (*finish)(const CodedFrame&, const GlobalPalette&) = &finish_frame;
};

class GifFrameStore {
 public:
  // scale: each pixel stored as a scale x scale block. With an offload, the frames are
  // compressed there rather than on this process's helpers.
  explicit GifFrameStore(GifFrameCoder coder = {}, int scale = 1,
                         std::shared_ptr<GifFrameOffload> offload = nullptr)
      : coder_(coder), scale_(scale), offload_(std::move(offload)) {}
  ~GifFrameStore();
  GifFrameStore(const GifFrameStore&) = delete;
  GifFrameStore& operator=(const GifFrameStore&) = delete;

  // The rectangle r of `now` as the next frame, against `before` (nullptr: the first frame).
  // Waits while the helpers are too far behind.
  void add(const pc98::IndexedScreen& now, const pc98::IndexedScreen* before, const Rect& r,
           uint64_t start_ns);
  size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  uint64_t start_ns(size_t k) const { return starts_[k]; }

  struct Finished {
    GlobalPalette palette;
    std::vector<EncodedFrame> frames;
  };
  // Waits for every frame's compression, then stores each against the recording's global
  // table. Throws, on this thread, the first failure of any frame's compression or storing,
  // on whichever thread it came (no memory, or a Failure as it was thrown). No frame is added
  // after it.
  Finished finish();

 private:
  Finished finish_offloaded();
  void work();
  void stop_helpers();
  CodedFrame code(const GifFrame& frame) const;

  GifFrameCoder coder_;
  int scale_;
  std::shared_ptr<GifFrameOffload> offload_;
  std::vector<uint8_t> job_;  // the last frame's job for the offload, its storage kept
  std::vector<uint64_t> starts_;
  std::vector<std::unique_ptr<CodedFrame>> coded_;  // filled by the helpers

  std::mutex mutex_;
  std::condition_variable work_ready_, room_, all_done_;
  std::deque<std::pair<CodedFrame*, GifFrame>> queue_;
  // Work for every helper at the end: the frames stored against the global table.
  std::function<void()> finishing_;
  size_t finishing_round_ = 0;  // counts the rounds of finishing_ given out
  // Frames coded, whose storage the next frames take: no page of it is new to the process.
  std::vector<GifFrame> spares_;
  size_t busy_ = 0;  // frames taken off the queue and not yet compressed
  bool stopping_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> helpers_;
  bool alone_ = false;  // no thread could be started (a host without threads): code in add()
};

}  // namespace kx98
