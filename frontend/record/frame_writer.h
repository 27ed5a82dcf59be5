#pragma once
// What the recorder hands a recording's format: each new screen as it comes, with its machine
// time, and at the end the times of all of them. Every format is fed by the one capture path
// (frontend/record/recorder.h); a writer only encodes and lays out the file.
#include <cstdint>
#include <vector>

#include "frontend/app/changed_rect.h"
#include "machine/screen.h"

namespace kx98 {

class OutputFile;

// When each frame of a recording shows, in machine time: frame k from starts_ns[k] until the
// next one starts, the last until end_ns.
struct FrameTimes {
  std::vector<uint64_t> starts_ns;
  uint64_t end_ns = 0;

  uint64_t end_of(size_t k) const { return k + 1 < starts_ns.size() ? starts_ns[k + 1] : end_ns; }
  // A machine time in units of unit_ns, rounded to the nearest. Durations are differences of
  // rounded times, so that they add up to the rounded end whatever the unit.
  static uint64_t in_units(uint64_t t_ns, uint64_t unit_ns) {
    return (t_ns + unit_ns / 2) / unit_ns;
  }
  uint64_t duration_in_units(size_t k, uint64_t unit_ns) const {
    return in_units(end_of(k), unit_ns) - in_units(starts_ns[k], unit_ns);
  }
};

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;

  // The format's unit of time and the fewest units a frame may last: a screen that would show
  // for less is not kept (the next one takes its place from its start).
  virtual uint64_t unit_ns() const = 0;
  virtual uint64_t min_units() const { return 1; }

  // The next frame: `now` from start_ns on. `before` is the previous frame's screen (nullptr
  // for the first), and outside r the two show the same colours. A writer that wants the
  // colours themselves paints r of each into a screen of its own (paint_rect).
  virtual void add(const pc98::IndexedScreen& now, const pc98::IndexedScreen* before, const Rect& r,
                   uint64_t start_ns) = 0;
  // Writes the whole recording to out (not yet committed). Throws Failure.
  virtual void finish(const FrameTimes& times, OutputFile& out) = 0;
};

}  // namespace kx98
