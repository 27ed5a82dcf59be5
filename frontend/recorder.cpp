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
    : font_(font), options_(std::move(options)), frame_dump_(options_.png_dir) {}

void GifRecorder::capture(const pc98::Machine& machine) {
  pc98::compose_screen(machine, font_, composed_);
  capture(composed_, machine.now_ns());
}

void GifRecorder::capture(const pc98::Screen& screen, uint64_t t_ns) {
  if (!any_) {
    any_ = true;
    pending_screen_ = screen;
    pending_start_ = t_ns;
    pending_ = true;
    return;
  }
  const pc98::Screen& current = pending_ ? pending_screen_ : shown_;
  if (screen.pixels == current.pixels) return;
  if (!pending_) {
    pending_screen_ = screen;
    pending_start_ = t_ns;
    pending_ = true;
  } else if (centiseconds(t_ns) - centiseconds(pending_start_) >= kMinDelayCs) {
    commit_pending();
    pending_screen_ = screen;
    pending_start_ = t_ns;
    pending_ = true;
  } else if (!frames_.empty() && screen.pixels == shown_.pixels) {
    // Back to the screen shown before the short one: that frame simply lasts longer.
    pending_ = false;
  } else {
    // Too short to be seen: the new screen takes the open frame's place from its start.
    pending_screen_ = screen;
  }
}

bool GifRecorder::can_end_at(uint64_t t_ns) const {
  return !pending_ || centiseconds(t_ns) - centiseconds(pending_start_) >= kMinDelayCs;
}

void GifRecorder::commit_pending() {
  pending_ = false;
  const bool first = frames_.empty();
  const Rect rect = first ? Rect::whole_screen() : changed_rect(pending_screen_, shown_);
  if (rect.empty()) return;  // nothing changed after all
  frames_.add(take_frame(pending_screen_, first ? nullptr : &shown_, rect, pending_start_));
  frame_dump_.write(pending_screen_, frames_.size() - 1);
  std::swap(shown_, pending_screen_);
}

void GifRecorder::finish(uint64_t end_ns, OutputFile& out) {
  if (pending_) commit_pending();
  if (!frame_dump_.error().empty()) throw Failure{kFailureStatus, frame_dump_.error()};
  if (frames_.empty()) throw Failure{kFailureStatus, "nothing was recorded"};
  GifFrameStore::Finished encoded = frames_.finish();
  GifAnimation animation{encoded.palette.map(), options_.loop, std::move(encoded.frames), {}};
  for (size_t k = 0; k < frames_.size(); ++k) {
    const uint64_t next = k + 1 < frames_.size() ? frames_.start_ns(k + 1) : end_ns;
    animation.delays_cs.push_back(centiseconds(next) - centiseconds(frames_.start_ns(k)));
  }
  write_gif(out, animation);
}

}  // namespace kx98
