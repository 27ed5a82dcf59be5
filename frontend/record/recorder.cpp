#include "frontend/record/recorder.h"

#include <algorithm>
#include <stdexcept>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/record/indexed_screen.h"
#include "machine/machine.h"

namespace kx98 {

Recorder::Recorder(const pc98::Font& font, FrameWriter& writer, Options options)
    : writer_(writer),
      origin_ns_(FrameTimes::in_units(options.from_ns, writer.unit_ns()) * writer.unit_ns()),
      frame_dump_(options.png_dir, options.replace_png_dir),
      tracker_(font) {}

// A multiple of the unit taken off every time keeps every rounding as it was. Times up to half a
// unit before it round to it, and so to 0.
uint64_t Recorder::recording_time(uint64_t t_ns) const {
  return t_ns > origin_ns_ ? t_ns - origin_ns_ : 0;
}

namespace {
int64_t area(const Rect& r) {
  return r.empty() ? 0 : static_cast<int64_t>(r.width()) * r.height();
}
}  // namespace

int Recorder::spare() const {
  int best = -1;
  for (int k = 0; k < kBuffers; ++k)
    if (k != shown_ && k != latest_ && (best < 0 || area(stale_[k]) < area(stale_[best]))) best = k;
  return best;
}

void Recorder::capture(const pc98::Machine& machine) {
  Rect within = tracker_.observe(machine);
  // Nothing the screen shows changed: it is the screen taken in last, which the open (or the
  // last) frame already shows.
  if (tracked_ && within.empty()) return;
  if (!tracked_) within = Rect::whole_screen();
  const int k = spare();
  // Up to the screen taken in last, then composed where its numbers changed: the text rows
  // that did, not the rectangle around them (a copy costs less than a compose), and none for
  // new colours alone (a fade), whose numbers stay.
  if (tracked_) copy_rect(bufs_[latest_], stale_[k], bufs_[k]);
  tracker_.compose_into(bufs_[k], tracked_ ? Rect{} : Rect::whole_screen());
  take(k, recording_time(machine.now_ns()), within);
  tracked_ = true;
}

void Recorder::capture(const pc98::Screen& screen, uint64_t t_ns) {
  const int k = spare();
  if (!number_colours(screen, bufs_[k]))
    throw std::invalid_argument("a screen of more colours than the machine shows");
  take(k, recording_time(t_ns), Rect::whole_screen());
  tracked_ = false;
}

void Recorder::capture(const pc98::IndexedScreen& screen, uint64_t t_ns) {
  const int k = spare();
  copy_rect(screen, Rect::whole_screen(), bufs_[k]);
  take(k, recording_time(t_ns), Rect::whole_screen());
  tracked_ = false;
}

bool Recorder::lasts(uint64_t start_ns, uint64_t t_ns) const {
  const uint64_t unit = writer_.unit_ns();
  return FrameTimes::in_units(t_ns, unit) >=
         FrameTimes::in_units(start_ns, unit) + writer_.min_units();
}

void Recorder::take(int k, uint64_t t_ns, const Rect& within) {
  if (!any_) {
    any_ = true;
    for (Rect& r : stale_) r = Rect::whole_screen();
    stale_[k] = Rect{};
    latest_ = k;
    pending_diff_ = Rect::whole_screen();
    pending_start_ = t_ns;
    pending_ = true;
    return;
  }
  // The screen taken in last is the open frame's, or the last frame's when none is open.
  if (same_within(bufs_[k], bufs_[latest_], within)) {
    // The same colours, though maybe not in the same numbers (two numbers of one colour, or a
    // screen from outside): the next screens are composed from this one's, which keep their
    // meaning when only the colours change next.
    for (Rect& r : stale_) r.add(within);
    stale_[k] = Rect{};
    latest_ = k;
    return;
  }
  const int was = latest_;
  for (Rect& r : stale_) r.add(within);
  stale_[k] = Rect{};
  latest_ = k;
  if (!pending_) {
    pending_diff_ = within;
    pending_start_ = t_ns;
    pending_ = true;
  } else if (lasts(pending_start_, t_ns) || starts_.empty()) {
    // The first screen stays even when short: the one after it then starts once the first has
    // lasted the shortest frame, at a whole unit.
    const uint64_t unit = writer_.unit_ns();
    const uint64_t start =
        lasts(pending_start_, t_ns)
            ? t_ns
            : (FrameTimes::in_units(pending_start_, unit) + writer_.min_units()) * unit;
    commit(was);
    pending_diff_ = within;
    pending_start_ = start;
    pending_ = true;
  } else {
    Rect diff = pending_diff_;
    diff.add(within);
    if (shown_ >= 0 && same_within(bufs_[k], bufs_[shown_], diff)) {
      // Back to the screen shown before the short one: that frame simply lasts longer.
      // Its numbers may still differ (two of one colour): its stale rectangle stays.
      pending_ = false;
    } else {
      // Too short to be seen: the new screen takes the open frame's place from its start.
      pending_diff_ = diff;
    }
  }
}

bool Recorder::can_end_at(uint64_t t_ns) const {
  return !pending_ || lasts(pending_start_, recording_time(t_ns));
}

void Recorder::leave_out_short_end(uint64_t end_ns) {
  if (pending_ && shown_ >= 0 && !lasts(pending_start_, recording_time(end_ns))) {
    pending_ = false;
  }
}

void Recorder::commit(int k) {
  pending_ = false;
  const bool first = shown_ < 0;
  const pc98::IndexedScreen& now = bufs_[k];
  const Rect rect = first ? Rect::whole_screen() : changed_rect(now, bufs_[shown_], pending_diff_);
  if (rect.empty()) return;  // nothing changed after all
  writer_.add(now, first ? nullptr : &bufs_[shown_], rect, pending_start_);
  starts_.push_back(pending_start_);
  if (frame_dump_.is_open()) frame_dump_.write(now, starts_.size() - 1);
  shown_ = k;
}

void Recorder::finish(uint64_t end_ns, OutputFile& out) {
  OutputCommits commits;
  finish(end_ns, out, commits);
  commits.commit_all();
}

void Recorder::finish(uint64_t machine_end_ns, OutputFile& out, OutputCommits& commits) {
  const uint64_t end_ns = recording_time(machine_end_ns);
  if (pending_) commit(latest_);
  frame_dump_.throw_if_failed();
  if (starts_.empty()) throw Failure{kRuntimeStatus, tr("nothing was recorded")};
  const FrameTimes times{starts_, end_ns};
  writer_.finish(times, out);
  FrameDump::Timing timing{starts_, {}, end_ns};
  const uint64_t unit = writer_.unit_ns();
  for (size_t k = 0; k < starts_.size(); ++k)
    timing.delays_ms.push_back(times.duration_in_units(k, unit) * unit / 1'000'000);
  if (!frame_dump_.is_open()) return;
  commits.add(
      frame_dump_.path(), [this, timing] { frame_dump_.prepare(timing); },
      [this] { return frame_dump_.commit(); });
}

}  // namespace kx98
