#include "frontend/recorder.h"

#include <algorithm>

#include "frontend/failure.h"
#include "frontend/gif_container.h"
#include "frontend/gif_frame_encoder.h"
#include "frontend/gif_palette.h"
#include "machine/machine.h"

namespace kx98 {

GifRecorder::GifRecorder(const pc98::Font& font, Options options)
    : font_(font),
      options_(std::move(options)),
      frame_dump_(options_.png_dir, options_.replace_png_dir),
      tracker_(font) {}

void GifRecorder::capture(const pc98::Machine& machine) {
  const Rect within = tracker_.update(machine);
  // Nothing the screen shows changed: it is the screen taken in last, which the open (or the
  // last) frame already shows.
  if (tracked_ && within.empty()) return;
  take(tracker_.screen(), machine.now_ns(), tracked_ ? within : Rect::whole_screen());
  tracked_ = true;
}

void GifRecorder::take(const pc98::Screen& screen, uint64_t t_ns, const Rect& within) {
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
  } else if (centiseconds(t_ns) - centiseconds(pending_start_) >= kMinDelayCs) {
    commit_pending();
    copy_rect(screen, within, pending_screen_);
    pending_diff_ = within;
    pending_start_ = t_ns;
    pending_ = true;
  } else {
    Rect diff = pending_diff_;
    diff.add(within);
    if (!frames_.empty() && same_within(screen, shown_, diff)) {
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

bool GifRecorder::can_end_at(uint64_t t_ns) const {
  return !pending_ || centiseconds(t_ns) - centiseconds(pending_start_) >= kMinDelayCs;
}

void GifRecorder::commit_pending() {
  pending_ = false;
  const bool first = frames_.empty();
  const Rect rect =
      first ? Rect::whole_screen() : changed_rect(pending_screen_, shown_, pending_diff_);
  if (rect.empty()) return;  // nothing changed after all
  frames_.add(pending_screen_, first ? nullptr : &shown_, rect, pending_start_);
  frame_dump_.write(pending_screen_, frames_.size() - 1);
  std::swap(shown_, pending_screen_);
  copy_rect(shown_, rect, pending_screen_);
}

void GifRecorder::finish(uint64_t end_ns, OutputFile& out) {
  if (pending_) commit_pending();
  if (!frame_dump_.error().empty()) frame_dump_.finish({});  // throws the dump's failure
  if (frames_.empty()) throw Failure{kFailureStatus, "nothing was recorded"};
  GifFrameStore::Finished encoded = frames_.finish();
  GifAnimation animation{encoded.palette.map(), options_.loop, std::move(encoded.frames), {}};
  for (size_t k = 0; k < frames_.size(); ++k) {
    const uint64_t next = k + 1 < frames_.size() ? frames_.start_ns(k + 1) : end_ns;
    animation.delays_cs.push_back(centiseconds(next) - centiseconds(frames_.start_ns(k)));
  }
  write_gif(out, animation);
  FrameDump::Timing timing{{}, animation.delays_cs, end_ns};
  for (size_t k = 0; k < frames_.size(); ++k) timing.starts_ns.push_back(frames_.start_ns(k));
  frame_dump_.finish(timing);
}

}  // namespace kx98
