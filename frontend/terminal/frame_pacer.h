#pragma once
// When the terminal gets a new picture. A picture is encoded only once the one before it has
// gone out whole (written and, where the terminal says, no more than a budget still queued in
// its output): a terminal or an SSH link slower than the machine gets fewer pictures, never a
// queue of old ones, and the machine's clock never waits for it. The picture it gets next is
// the latest, so it catches up at once.
#include <cstddef>
#include <cstdint>

namespace kx98 {

class FramePacer {
 public:
  // budget: bytes the terminal's output queue may hold when a new picture is encoded.
  explicit FramePacer(size_t budget) : budget_(budget) {}

  // The machine's picture changed.
  void changed() { waiting_ = true; }
  // Whether to encode the latest picture now: one is waiting, none is still being written
  // (unwritten bytes of ours) and the terminal's queue (queued bytes, when it tells) is short.
  bool due(size_t unwritten, size_t queued) const {
    return waiting_ && unwritten == 0 && queued <= budget_;
  }
  // The latest picture was encoded into bytes for the terminal.
  void sent(size_t bytes) {
    waiting_ = false;
    ++frames_;
    bytes_ += bytes;
  }
  // Bytes sent that are no picture (messages, clearing).
  void sent_other(size_t bytes) { bytes_ += bytes; }

  uint64_t frames() const { return frames_; }
  uint64_t bytes() const { return bytes_; }
  bool waiting() const { return waiting_; }

 private:
  const size_t budget_;
  bool waiting_ = false;
  uint64_t frames_ = 0, bytes_ = 0;
};

}  // namespace kx98
