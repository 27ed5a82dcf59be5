#include "frontend/record/gif/frame_store.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/record/gif/frame_bytes.h"
#include "host/temporaries.h"

namespace kx98 {

GifFrameStore::~GifFrameStore() {
  stop_helpers();
  for (std::thread& t : helpers_) t.join();
}

void GifFrameStore::stop_helpers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
}

void GifFrameStore::add(const pc98::IndexedScreen& now, const pc98::IndexedScreen* before,
                        const Rect& r, uint64_t start_ns) {
  starts_.push_back(start_ns);
  if (offload_) {
    frame_job_bytes(r, now, before, start_ns, scale_, job_);
    offload_->add(job_);
    return;
  }
  coded_.push_back(std::make_unique<CodedFrame>());
  if (helpers_.empty() && !alone_) {
    // Frames come one at a time while the machine runs; a few helpers keep up with a burst.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1;
    // The helpers start with the fatal signals held, and keep them so: a signal must reach a
    // thread whose outputs are in step with the temporaries it removes.
    const host::FatalSignalsHeld held;
    try {
      for (unsigned t = 0; t < n; ++t) helpers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      alone_ = helpers_.empty();
    }
  }
  // Taken here, in one pass over the screens: what waits is 9 bits a pixel, not 16. Its
  // colours stay in the order they first appear: the codes are the same whatever the order,
  // and the tables are written in it.
  GifFrame spare;
  if (!alone_) {
    std::lock_guard lock(mutex_);
    if (!spares_.empty()) {
      spare = std::move(spares_.back());
      spares_.pop_back();
    }
  }
  GifFrame frame = take_gif_frame_as_seen(r, now, before, start_ns, std::move(spare));
  if (alone_) {
    *coded_.back() = code(frame);
    return;
  }
  {
    std::unique_lock lock(mutex_);
    // A bounded backlog bounds the pixels held.
    room_.wait(lock, [this] { return queue_.size() < helpers_.size(); });
    queue_.emplace_back(coded_.back().get(), std::move(frame));
    // A helper busy with a frame takes the next one before it sleeps: a sleeping one is woken
    // (a system call, and a switch on its core) only for a frame no busy helper will take.
    if (queue_.size() <= busy_) return;
  }
  work_ready_.notify_one();
}

void GifFrameStore::work() {
  std::unique_lock lock(mutex_);
  size_t round = 0;
  for (;;) {
    work_ready_.wait(lock,
                     [&] { return stopping_ || !queue_.empty() || finishing_round_ != round; });
    if (stopping_) return;
    if (finishing_round_ != round) {
      round = finishing_round_;
      if (!finishing_) continue;  // over before this helper woke
      ++busy_;
      // Not copied (a copy may fail to allocate): finish keeps it until no helper is busy.
      const std::function<void()>& job = finishing_;
      lock.unlock();
      job();  // catches what it throws
      lock.lock();
      --busy_;
      if (queue_.empty() && busy_ == 0) all_done_.notify_all();
      continue;
    }
    auto [slot, frame] = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    room_.notify_one();
    try {
      *slot = code(frame);
    } catch (...) {
      lock.lock();
      if (!error_) error_ = std::current_exception();
      lock.unlock();
    }
    lock.lock();
    // A spare only saves an allocation: one that cannot be kept is let go.
    try {
      if (spares_.size() < helpers_.size()) spares_.push_back(std::move(frame));
    } catch (const std::bad_alloc&) {
    }
    --busy_;
    if (queue_.empty() && busy_ == 0) all_done_.notify_all();
  }
}

// Enlarged on the helper, where it takes no time from the machine.
CodedFrame GifFrameStore::code(const GifFrame& frame) const {
  if (scale_ == 1) return coder_.code(frame);
  return coder_.code(enlarge_gif_frame(frame, scale_));
}

GifFrameStore::Finished GifFrameStore::finish_offloaded() {
  const auto same_count = [this](size_t n) {
    if (n != starts_.size())
      throw Failure{kRuntimeStatus,
                    trf("the frame coder gave back {0} frames of {1}", n, starts_.size())};
  };
  const std::vector<std::vector<uint32_t>> colours = offload_->colours();
  same_count(colours.size());
  std::vector<const std::vector<uint32_t>*> lists;
  for (const auto& c : colours) lists.push_back(&c);
  Finished out{GlobalPalette(lists), {}};
  out.frames = offload_->finish(out.palette);
  same_count(out.frames.size());
  return out;
}

GifFrameStore::Finished GifFrameStore::finish() {
  if (offload_) return finish_offloaded();
  {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    // What a helper's frame threw, carried over from its thread.
    if (error_) std::rethrow_exception(error_);
  }
  std::vector<const std::vector<uint32_t>*> colours;
  for (const auto& c : coded_) colours.push_back(&c->colours);
  Finished out{GlobalPalette(colours), {}};
  out.frames.resize(coded_.size());
  // The frames shared out between the helpers and this thread, a frame at a time.
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto finish_some = [&] {
    try {
      for (size_t k = next++; k < coded_.size(); k = next++)
        out.frames[k] = coder_.finish(*coded_[k], out.palette);
    } catch (...) {
      next = coded_.size();
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  if (!helpers_.empty()) {
    {
      std::lock_guard lock(mutex_);
      finishing_ = finish_some;
      ++finishing_round_;
    }
    work_ready_.notify_all();
  }
  finish_some();
  {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return busy_ == 0; });
    finishing_ = nullptr;
  }
  // Their work is done: they end while the file is written, rather than after it.
  stop_helpers();
  if (failure) std::rethrow_exception(failure);
  return out;
}

}  // namespace kx98
