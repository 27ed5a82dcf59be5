#include "machine/retrace_clock.h"

#include <thread>

namespace pc98 {

void RetraceClock::anchor_wall_clock() {
  anchor_wall_ = std::chrono::steady_clock::now();
  anchor_ns_ = now_ns_;
}

uint64_t RetraceClock::wall_now_ns() const {
  const auto elapsed = std::chrono::steady_clock::now() - anchor_wall_;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  const uint64_t t = anchor_ns_ + static_cast<uint64_t>(ns > 0 ? ns : 0);
  return t > now_ns_ ? t : now_ns_;
}

void RetraceClock::sleep_until(uint64_t t_ns) {
  if (t_ns <= anchor_ns_) return;
  ++sleeps_;
  std::this_thread::sleep_until(anchor_wall_ + std::chrono::nanoseconds(t_ns - anchor_ns_));
}

}  // namespace pc98
