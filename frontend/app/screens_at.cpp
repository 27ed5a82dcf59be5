#include "frontend/app/screens_at.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "machine/machine.h"

namespace kx98 {

ScreensAt::ScreensAt(const pc98::Font& font, std::vector<uint64_t> times_ns, Each each)
    : tracker_(font), times_(std::move(times_ns)), order_(times_.size()), each_(std::move(each)) {
  std::iota(order_.begin(), order_.end(), size_t{0});
  std::stable_sort(order_.begin(), order_.end(),
                   [this](size_t a, size_t b) { return times_[a] < times_[b]; });
}

void ScreensAt::power_on(const pc98::Machine& m) {
  take(m, m.clock.next_retrace_ns());
}

void ScreensAt::retrace(const pc98::Machine& m) {
  // The program went on to this retrace: what the last one showed is what the times before it
  // saw.
  hand_out(taken_);
  if (!all_reached() && time_of(taken_) < m.clock.next_retrace_ns())
    take(m, m.clock.next_retrace_ns());
}

void ScreensAt::program_ended(const pc98::Machine& m) {
  const uint64_t end = m.now_ns();
  size_t before_end = handed_;
  while (before_end < taken_ && time_of(before_end) < end) ++before_end;
  hand_out(before_end);
  if (handed_ == taken_) return;
  // The times from the end to the next retrace see the screen the program left.
  tracker_.observe(m);
  compose();
  hand_out(taken_);
}

void ScreensAt::take(const pc98::Machine& m, uint64_t before_ns) {
  tracker_.observe(m);
  compose();
  while (!all_reached() && time_of(taken_) < before_ns) ++taken_;
}

void ScreensAt::hand_out(size_t upto) {
  for (; handed_ < upto; ++handed_) each_(order_[handed_], screen_);
}

}  // namespace kx98
