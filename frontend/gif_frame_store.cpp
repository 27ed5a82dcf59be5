#include "frontend/gif_frame_store.h"

#include <algorithm>

#include "frontend/failure.h"
#include "machine/temporaries.h"

namespace kx98 {

GifFrameStore::~GifFrameStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

namespace {

std::vector<uint32_t> copy_rect(const pc98::Screen& s, const Rect& r) {
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(r.width()) * static_cast<size_t>(r.height()));
  for (int y = r.y0; y <= r.y1; ++y) {
    const uint32_t* row = s.pixels.data() + static_cast<size_t>(y) * pc98::Screen::kWidth;
    out.insert(out.end(), row + r.x0, row + r.x1 + 1);
  }
  return out;
}

}  // namespace

void GifFrameStore::add(const pc98::Screen& now, const pc98::Screen* before, const Rect& r,
                        uint64_t start_ns) {
  starts_.push_back(start_ns);
  coded_.push_back(std::make_unique<CodedFrame>());
  if (helpers_.empty()) {
    // Frames come one at a time while the machine runs; a few helpers keep up with a burst.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1;
    // The helpers start with the fatal signals held, and keep them so: a signal must reach a
    // thread whose outputs are in step with the temporaries it removes.
    const pc98::FatalSignalsHeld held;
    for (unsigned t = 0; t < n; ++t) helpers_.emplace_back([this] { work(); });
  }
  Taken taken{coded_.back().get(), r, copy_rect(now, r),
              before != nullptr ? copy_rect(*before, r) : std::vector<uint32_t>{}};
  {
    std::unique_lock lock(mutex_);
    // A bounded backlog bounds the pixels held.
    room_.wait(lock, [this] { return queue_.size() < 2 * helpers_.size(); });
    queue_.push_back(std::move(taken));
  }
  work_ready_.notify_one();
}

void GifFrameStore::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Taken taken = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    room_.notify_one();
    CodedFrame* slot = taken.slot;
    try {
      const GifFrame frame = take_gif_frame(taken.rect, taken.now.data(),
                                            taken.before.empty() ? nullptr : taken.before.data(),
                                            static_cast<size_t>(taken.rect.width()), 0);
      taken = Taken{};  // its pixels go now, not when the next one comes
      *slot = code_frame(frame);
    } catch (...) {
      lock.lock();
      if (!error_) error_ = std::current_exception();
      lock.unlock();
    }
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
