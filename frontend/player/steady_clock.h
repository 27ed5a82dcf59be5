#pragma once
// The host clock every screen on the host plays against: the steady clock, which never goes
// back (the wall clock may, when the time of day is set).
#include <chrono>
#include <cstdint>

#include "frontend/player/player.h"

namespace kx98 {

inline int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The steady clock's time point at a host time of steady_now_ns's.
inline std::chrono::steady_clock::time_point steady_time_point(int64_t ns) {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::nanoseconds(ns)));
}

struct SteadyClock final : HostClock {
  int64_t now_ns() const override { return steady_now_ns(); }
};

}  // namespace kx98
