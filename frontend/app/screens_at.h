#pragma once
// The screens a run showed at given machine times, as kx98 shot takes them: at a time, the
// screen the last retrace up to it showed (the power-on screen before the first); once the
// program has ended, the screen it left for a time from then on. Each screen is composed once,
// when it is sure, however many retraces the run goes through, as colour numbers and the table
// of what they mean: no screen of colours is made for them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/screen.h"
#include "machine/screen_tracker.h"

namespace pc98 {
class Font;
class Machine;
}  // namespace pc98

namespace kx98 {

class ScreensAt {
 public:
  // Called once for each time, by its index among the times given, in the order of the times
  // (equal ones in the order given), as soon as the screen at it is known.
  using Each = std::function<void(size_t index, const pc98::IndexedScreen& screen)>;

  ScreensAt(const pc98::Font& font, std::vector<uint64_t> times_ns, Each each);

  // At power-on, before the program runs.
  void power_on(const pc98::Machine& m);
  // At every retrace (from the machine's retrace listener), during the run and after it.
  void retrace(const pc98::Machine& m);
  // Once the program has ended.
  void program_ended(const pc98::Machine& m);
  // Whether the run has reached every time: the rest is finish's.
  bool all_reached() const { return taken_ == order_.size(); }
  // Whether every screen has been handed out: the rest of the run shows none of them.
  bool all_handed_out() const { return handed_ == order_.size(); }
  // Hands out the screens reached and not yet handed out.
  void finish() { hand_out(taken_); }

 private:
  uint64_t time_of(size_t k) const { return times_[order_[k]]; }
  // The machine's screen now, for the times before before_ns not yet reached.
  void take(const pc98::Machine& m, uint64_t before_ns);
  void hand_out(size_t upto);
  void compose() { tracker_.compose_into(screen_, pc98::ScreenRect{}); }

  pc98::ScreenTracker tracker_;
  pc98::IndexedScreen screen_;
  std::vector<uint64_t> times_;
  std::vector<size_t> order_;  // indices of times_, by time
  // order_[handed_, taken_) are reached and wait for their screen to be sure.
  size_t handed_ = 0, taken_ = 0;
  Each each_;
};

}  // namespace kx98
