#pragma once
// The vertical retrace as the machine's clock: 56.42 Hz, virtual or real time.
//
// Retrace k (k >= 1) begins at floor(k * 1e9 / 56.42) ns of machine time. The clock only keeps
// time and counts; the machine decides when time moves and what a retrace runs.
#include <chrono>
#include <cstdint>

namespace pc98 {

class RetraceClock {
 public:
  // 56.42 Hz as an exact fraction: 5642 retraces per 100 s.
  static constexpr uint64_t kRetracesPer100s = 5642;
  static constexpr uint64_t k100sInNs = 100'000'000'000ull;

  // Machine time of the start of retrace k, exact and without overflow for any 32-bit k.
  static constexpr uint64_t retrace_time_ns(uint64_t k) {
    return (k / kRetracesPer100s) * k100sInNs +
           (k % kRetracesPer100s) * k100sInNs / kRetracesPer100s;
  }

  uint64_t now_ns() const { return now_ns_; }
  uint32_t vsync_count() const { return vsync_; }
  uint64_t next_retrace_ns() const { return retrace_time_ns(uint64_t{vsync_} + 1); }

  // Moves machine time forward to t (never backwards).
  void advance_to(uint64_t t_ns) {
    if (t_ns > now_ns_) now_ns_ = t_ns;
  }
  // Counts one retrace; the caller has moved time to its start.
  void count_retrace() { ++vsync_; }

  // --- real time -----------------------------------------------------------------------------
  // Ties the current machine time to this moment of the wall clock. Real-time runs call it
  // at power-on and whenever the host wants the machine to resume from now.
  void anchor_wall_clock();
  // The machine time the wall clock has reached (never less than the current machine time).
  uint64_t wall_now_ns() const;
  // From now on machine time runs `num / den` times as fast as the wall clock (1 / 1 at
  // first); the current machine time is tied to this moment, as by anchor_wall_clock.
  void set_speed(uint32_t num, uint32_t den);
  // The moment of the wall clock at which machine time t falls, at the present anchor and speed.
  std::chrono::steady_clock::time_point wall_time_of(uint64_t t_ns) const;
  // Sleeps until the wall clock reaches machine time t; counted, so that tests can show that
  // a virtual-time run never sleeps.
  void sleep_until(uint64_t t_ns);
  uint64_t sleeps() const { return sleeps_; }

 private:
  uint64_t now_ns_ = 0;
  uint32_t vsync_ = 0;
  uint64_t sleeps_ = 0;
  // Wall-clock moment that corresponds to machine time anchor_ns_.
  std::chrono::steady_clock::time_point anchor_wall_{};
  uint64_t anchor_ns_ = 0;
  uint32_t speed_num_ = 1, speed_den_ = 1;
};

}  // namespace pc98
