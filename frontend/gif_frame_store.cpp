#include "frontend/gif_frame_store.h"

#include <algorithm>

#include "frontend/failure.h"

namespace kx98 {

GifFrameStore::~GifFrameStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void GifFrameStore::add(GifFrame frame) {
  starts_.push_back(frame.start_ns);
  coded_.push_back(std::make_unique<CodedFrame>());
  if (helpers_.empty()) {
    // Frames come one at a time while the machine runs; a few helpers keep up with a burst.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1;
    for (unsigned t = 0; t < n; ++t) helpers_.emplace_back([this] { work(); });
  }
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(coded_.back().get(), std::move(frame));
  }
  work_ready_.notify_one();
}

void GifFrameStore::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto [slot, frame] = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    try {
      *slot = code_frame(frame);
    } catch (...) {
      lock.lock();
      if (!error_) error_ = std::current_exception();
      lock.unlock();
    }
    frame = GifFrame{};  // its pixels go now, not when the next one comes
    lock.lock();
    --busy_;
    if (queue_.empty() && busy_ == 0) all_done_.notify_all();
  }
}

GifFrameStore::Finished GifFrameStore::finish() {
  {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    if (error_) throw Failure{kFailureStatus, "cannot encode a GIF frame"};
  }
  std::vector<const std::vector<uint32_t>*> colours;
  for (const auto& c : coded_) colours.push_back(&c->colours);
  Finished out{GlobalPalette(colours), {}};
  out.frames.reserve(coded_.size());
  for (const auto& c : coded_) out.frames.push_back(finish_frame(*c, out.palette));
  return out;
}

}  // namespace kx98
