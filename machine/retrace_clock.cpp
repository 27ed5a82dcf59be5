/*
 * Maps between machine time and the steady clock through one anchor, a pair of moments taken
 * together, and a speed fraction. wall_now_ns scales elapsed wall time forwards, and wall_time_of
 * does the inverse for sleeping.
 */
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
  const uint64_t t =
      anchor_ns_ + (ns > 0 ? static_cast<uint64_t>(ns) * speed_num_ / speed_den_ : uint64_t{0});
  return t > now_ns_ ? t : now_ns_;
}

void RetraceClock::set_speed(uint32_t num, uint32_t den) {
  // Anchoring first keeps the new speed from rescaling time already elapsed. Both num and den must
  // be nonzero, as each serves as a divisor.
  anchor_wall_clock();
  speed_num_ = num;
  speed_den_ = den;
}

std::chrono::steady_clock::time_point RetraceClock::wall_time_of(uint64_t t_ns) const {
  // Machine time before the anchor (a retrace run late) lies before the anchor's moment.
  const bool before = t_ns < anchor_ns_;
  const uint64_t machine = before ? anchor_ns_ - t_ns : t_ns - anchor_ns_;
  const auto wall = std::chrono::nanoseconds(machine * speed_den_ / speed_num_);
  return before ? anchor_wall_ - wall : anchor_wall_ + wall;
}

void RetraceClock::sleep_until(uint64_t t_ns) {
  if (t_ns <= anchor_ns_) return;
  ++sleeps_;
  std::this_thread::sleep_until(wall_time_of(t_ns));
}

}  // namespace pc98
