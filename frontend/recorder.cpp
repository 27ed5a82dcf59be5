#include "frontend/recorder.h"

#include <algorithm>

#include "frontend/failure.h"
#include "frontend/gif_container.h"
#include "frontend/gif_frame_encoder.h"
#include "frontend/gif_palette.h"
#include "machine/machine.h"

namespace kx98 {

namespace {

constexpr int kW = pc98::Screen::kWidth;

// The distinct colours of the rectangle of a screen, ascending.
std::vector<uint32_t> colours_in(const pc98::Screen& screen, const Rect& r) {
  // A screen has a few dozen colours at most, and runs of one colour: a list is enough.
  std::vector<uint32_t> colours;
  uint32_t last = screen.at(r.x0, r.y0);
  colours.push_back(last);
  for (int y = r.y0; y <= r.y1; ++y) {
    const uint32_t* row = screen.pixels.data() + static_cast<size_t>(y) * kW;
    for (int x = r.x0; x <= r.x1; ++x) {
      if (row[x] == last) continue;
      last = row[x];
      if (std::find(colours.begin(), colours.end(), last) == colours.end()) colours.push_back(last);
    }
  }
  std::sort(colours.begin(), colours.end());
  return colours;
}

// The rectangle of `now` as a frame: its colours, its pixels as indices into them, and which
// pixels differ from `before` (nullptr: the first frame, where every pixel is new).
GifFrame take_frame(const pc98::Screen& now, const pc98::Screen* before, const Rect& r,
                    uint64_t start_ns) {
  GifFrame f;
  f.start_ns = start_ns;
  f.rect = r;
  f.colours = colours_in(now, r);
  const size_t n = static_cast<size_t>(r.width()) * static_cast<size_t>(r.height());
  f.pixels.resize(n);
  f.changed.assign(n, 1);
  size_t i = 0;
  uint32_t last_colour = f.colours[0];
  uint8_t last_index = 0;
  for (int y = r.y0; y <= r.y1; ++y) {
    const uint32_t* row = now.pixels.data() + static_cast<size_t>(y) * kW;
    const uint32_t* prev =
        before != nullptr ? before->pixels.data() + static_cast<size_t>(y) * kW : nullptr;
    for (int x = r.x0; x <= r.x1; ++x, ++i) {
      if (row[x] != last_colour) {
        last_colour = row[x];
        last_index = index_of(f.colours, last_colour);
      }
      f.pixels[i] = last_index;
      if (prev != nullptr && row[x] == prev[x]) f.changed[i] = 0;
    }
  }
  return f;
}

}  // namespace

GifRecorder::GifRecorder(const pc98::Font& font, Options options)
    : font_(font), options_(std::move(options)), frame_dump_(options_.png_dir), tracker_(font) {}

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
    pending_screen_ = screen;
    pending_diff_ = within;
    pending_start_ = t_ns;
    pending_ = true;
  } else if (centiseconds(t_ns) - centiseconds(pending_start_) >= kMinDelayCs) {
    commit_pending();
    pending_screen_ = screen;
    pending_diff_ = within;
    pending_start_ = t_ns;
    pending_ = true;
  } else {
    Rect diff = pending_diff_;
    diff.add(within);
    if (!frames_.empty() && same_within(screen, shown_, diff)) {
      // Back to the screen shown before the short one: that frame simply lasts longer.
      pending_ = false;
    } else {
      // Too short to be seen: the new screen takes the open frame's place from its start.
      pending_screen_ = screen;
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
  frames_.push_back(take_frame(pending_screen_, first ? nullptr : &shown_, rect, pending_start_));
  frame_dump_.write(pending_screen_, frames_.size() - 1);
  std::swap(shown_, pending_screen_);
}

void GifRecorder::finish(uint64_t end_ns, OutputFile& out) {
  if (pending_) commit_pending();
  if (!frame_dump_.error().empty()) frame_dump_.finish({});  // throws the dump's failure
  if (frames_.empty()) throw Failure{kFailureStatus, "nothing was recorded"};
  const GlobalPalette palette(frames_);
  GifAnimation animation{palette.map(), options_.loop, encode_frames(frames_, palette), {}};
  for (size_t k = 0; k < frames_.size(); ++k) {
    const uint64_t next = k + 1 < frames_.size() ? frames_[k + 1].start_ns : end_ns;
    animation.delays_cs.push_back(centiseconds(next) - centiseconds(frames_[k].start_ns));
  }
  write_gif(out, animation);
  FrameDump::Timing timing{{}, animation.delays_cs, end_ns};
  for (const GifFrame& f : frames_) timing.starts_ns.push_back(f.start_ns);
  frame_dump_.finish(timing);
}

}  // namespace kx98
