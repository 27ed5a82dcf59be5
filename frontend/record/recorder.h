#pragma once
// Records what the screen shows, with the machine's timing, in the format of a FrameWriter.
//
// Every capture brings the composed screen up to date (only where something it shows changed);
// a screen unlike the one shown starts a new frame at that machine time. A frame's length is the
// difference of its start and end times, each rounded to the format's unit of time, so that the
// lengths add up to the rounded machine time. A frame that would last less than the format
// allows (for a GIF 2/100 s, which browsers stretch to 1/10 s) is not shown: the next screen
// takes its place from its start, so the total stays exact.
//
// The first screen is always kept, as the screen the recording was asked to start with: when
// the next one comes sooner than the format's shortest frame, the first lasts that long and the
// next starts then, taking the time from its own length.
//
// A recording may start at any machine time: its times then count from there, rounded as the
// machine times are, so that each frame lasts what it would in a recording from power-on.
//
// The writer gets each frame as it is fixed, with the rectangle where it differs from the one
// before; a GIF then stores only that rectangle, with a transparent index where that makes the
// frame smaller, and the colours it shows: from the global table when it has them all, else
// from a local table, so that every step of a fade keeps its exact colours.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/app/output_commits.h"
#include "frontend/record/frame_dump.h"
#include "frontend/record/frame_writer.h"
#include "frontend/record/gif/writer.h"
#include "machine/screen.h"
#include "machine/screen_tracker.h"

namespace pc98 {
class Font;
class Machine;
}  // namespace pc98

namespace kx98 {

class OutputFile;

class Recorder {
 public:
  struct Options {
    std::string png_dir;           // each frame's screen as png_dir/frame-NNNN.png; empty: none
    bool replace_png_dir = false;  // an existing png_dir of files may be replaced
    uint64_t from_ns = 0;          // the machine time the recording starts at
  };

  // The writer is kept by reference and must outlive the recorder's finish.
  Recorder(const pc98::Font& font, FrameWriter& writer, Options options);

  // Composes the machine's screen and takes it in at the machine's current time. The first
  // capture is the frame at the start of the recording.
  void capture(const pc98::Machine& machine);
  // Takes in a composed screen at a machine time (not earlier than the last one, nor than the
  // start). It shows at most the colours of a machine's screen (IndexedScreen::kColours).
  void capture(const pc98::Screen& screen, uint64_t t_ns);
  // The same as colour numbers with their table.
  void capture(const pc98::IndexedScreen& screen, uint64_t t_ns);

  // True when the recording could end at t: the last frame would last long enough.
  bool can_end_at(uint64_t t_ns) const;
  // For a recording that ends at end_ns whatever it shows then: a last screen that would show
  // for less than the shortest frame is left out, the frame before it lasting to the end.
  // Nothing is taken in after it.
  void leave_out_short_end(uint64_t end_ns);

  // Ends the last frame at end_ns and writes the recording to out (not yet committed), and puts
  // the frame dump in place. Throws Failure when a PNG or the recording could not be written,
  // or nothing was recorded.
  void finish(uint64_t end_ns, OutputFile& out);
  // The same, except that the frame dump is left to `commits`, to be put in place with the
  // command's other outputs.
  void finish(uint64_t end_ns, OutputFile& out, OutputCommits& commits);

  // Frames taken so far, the one still open included.
  size_t frame_count() const { return starts_.size() + (pending_ ? 1 : 0); }

 private:
  // The screens are kept as colour numbers (the machine's own, compared through their tables)
  // in three buffers: the last committed frame's, the one taken in last
  // (the open frame's; while none is open it may be either of the others) and one that the
  // next screen is composed into. A frame is committed from its own buffer and becomes the
  // shown one, so that no screen is copied whole from buffer to buffer; each buffer instead
  // remembers where it may differ from the screen taken in last, and is brought up to it only
  // there, when it is next composed into.
  static constexpr int kBuffers = 3;

  // The buffer for the next screen: neither the shown one nor the one taken in last.
  int spare() const;
  // bufs_[k] holds a new screen, like the one taken in last outside `within`.
  void take(int k, uint64_t t_ns, const Rect& within);
  // Fixes the open frame, held in bufs_[k]: its rectangle against the screen shown before it.
  void commit(int k);
  // Whether a frame from start to t would last long enough (false when t is before start).
  bool lasts(uint64_t start_ns, uint64_t t_ns) const;
  // A machine time as a time of the recording: from its start, by whole units of the format.
  uint64_t recording_time(uint64_t t_ns) const;

  FrameWriter& writer_;
  uint64_t origin_ns_;  // the start in whole units: time 0 of the recording
  FrameDump frame_dump_;
  pc98::ScreenTracker tracker_;   // the machine's screen, for capture(Machine)
  bool tracked_ = false;          // the screen taken in last is the tracker's
  std::vector<uint64_t> starts_;  // of the committed frames
  pc98::IndexedScreen bufs_[kBuffers];
  // Outside it, bufs_[k] holds the numbers (and so the colours) of the screen taken in last.
  Rect stale_[kBuffers];
  int shown_ = -1;     // buffer of the last committed frame; -1 before the first
  int latest_ = 0;     // a buffer that holds the screen taken in last
  Rect pending_diff_;  // outside it, the open frame is like the shown one
  uint64_t pending_start_ = 0;
  bool pending_ = false;
  bool any_ = false;  // a screen was taken in
};

namespace detail {
struct GifWriterMember {
  explicit GifWriterMember(bool loop) : gif(loop) {}
  GifWriter gif;
};
}  // namespace detail

// A recorder that writes an animated GIF.
class GifRecorder : private detail::GifWriterMember, public Recorder {
 public:
  static constexpr uint32_t kMinDelayCs = GifWriter::kMinDelayCs;

  struct Options {
    bool loop = true;
    std::string png_dir;           // each frame's screen as png_dir/frame-NNNN.png; empty: none
    bool replace_png_dir = false;  // an existing png_dir of files may be replaced
  };

  GifRecorder(const pc98::Font& font, Options options)
      : GifWriterMember(options.loop),
        Recorder(font, gif, {std::move(options.png_dir), options.replace_png_dir}) {}

  // 1/100 s units of a machine time, rounded to the nearest.
  static uint64_t centiseconds(uint64_t t_ns) { return FrameTimes::in_units(t_ns, 10'000'000); }
};

}  // namespace kx98
