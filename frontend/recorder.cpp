#include "frontend/recorder.h"

#include <algorithm>

#include "frontend/failure.h"
#include "machine/machine.h"

namespace kx98 {

Recorder::Recorder(const pc98::Font& font, FrameWriter& writer, Options options)
    : writer_(writer), frame_dump_(options.png_dir, options.replace_png_dir), tracker_(font) {}

void Recorder::capture(const pc98::Machine& machine) {
  const Rect within = tracker_.update(machine);
  // Nothing the screen shows changed: it is the screen taken in last, which the open (or the
  // last) frame already shows.
  if (tracked_ && within.empty()) return;
  take(tracker_.screen(), machine.now_ns(), tracked_ ? within : Rect::whole_screen());
  tracked_ = true;
}

bool Recorder::lasts(uint64_t start_ns, uint64_t t_ns) const {
  const uint64_t unit = writer_.unit_ns();
  return FrameTimes::in_units(t_ns, unit) - FrameTimes::in_units(start_ns, unit) >=
         writer_.min_units();
}

void Recorder::take(const pc98::Screen& screen, uint64_t t_ns, const Rect& within) {
  if (!any_) {
    any_ = true;
    pending_screen_ = screen;
    pending_diff_ = Rect::whole_screen();
    pending_start_ = t_ns;
    pending_ = true;
    return;
  }
  // The screen taken in last is the open frame's, or the last frame's when none is open.
  const pc98::Screen& current = pending_ ? pending_screen_ : shown_;
  if (same_within(screen, current, within)) return;
  if (!pending_) {
    copy_rect(screen, within, pending_screen_);  // pending_screen_ was shown_
    pending_diff_ = within;
    pending_start_ = t_ns;
    pending_ = true;
  } else if (lasts(pending_start_, t_ns)) {
    commit_pending();
    copy_rect(screen, within, pending_screen_);
    pending_diff_ = within;
    pending_start_ = t_ns;
    pending_ = true;
  } else {
    Rect diff = pending_diff_;
    diff.add(within);
    if (!starts_.empty() && same_within(screen, shown_, diff)) {
      // Back to the screen shown before the short one: that frame simply lasts longer.
      pending_ = false;
      copy_rect(shown_, pending_diff_, pending_screen_);
    } else {
      // Too short to be seen: the new screen takes the open frame's place from its start.
      copy_rect(screen, within, pending_screen_);
      pending_diff_ = diff;
    }
  }
}

bool Recorder::can_end_at(uint64_t t_ns) const {
  return !pending_ || lasts(pending_start_, t_ns);
}

void Recorder::commit_pending() {
  pending_ = false;
  const bool first = starts_.empty();
  const Rect rect =
      first ? Rect::whole_screen() : changed_rect(pending_screen_, shown_, pending_diff_);
  if (rect.empty()) return;  // nothing changed after all
  writer_.add(pending_screen_, first ? nullptr : &shown_, rect, pending_start_);
  starts_.push_back(pending_start_);
  frame_dump_.write(pending_screen_, starts_.size() - 1);
  std::swap(shown_, pending_screen_);
  copy_rect(shown_, rect, pending_screen_);
}

void Recorder::finish(uint64_t end_ns, OutputFile& out) {
  if (pending_) commit_pending();
  if (!frame_dump_.error().empty()) frame_dump_.finish({});  // throws the dump's failure
  if (starts_.empty()) throw Failure{kRuntimeStatus, "nothing was recorded"};
  const FrameTimes times{starts_, end_ns};
  writer_.finish(times, out);
  FrameDump::Timing timing{starts_, {}, end_ns};
  const uint64_t unit = writer_.unit_ns();
  for (size_t k = 0; k < starts_.size(); ++k)
    timing.delays_ms.push_back(times.duration_in_units(k, unit) * unit / 1'000'000);
  frame_dump_.finish(timing);
}

}  // namespace kx98
