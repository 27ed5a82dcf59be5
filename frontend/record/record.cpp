// kx98 record: the filer's start of the logo in virtual time, as an animation or a video.
#include "frontend/record/record.h"

#include <cstdio>
#include <memory>
#include <string>

#include "frontend/app/i18n.h"
#include "frontend/app/output_commits.h"
#include "frontend/app/output_file.h"
#include "frontend/app/screens_at.h"
#include "frontend/app/session.h"
#include "frontend/app/text_font.h"
#include "frontend/record/frame_dump.h"
#include "frontend/record/frame_writer.h"
#include "frontend/record/recorder.h"
#include "frontend/record/recording_format.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kx98 {

namespace {

// A recording takes and lets go of frame-sized blocks all along (pixels waiting for a helper,
// codes, spare frames). glibc maps each block past its threshold afresh and hands freed memory
// back to the system, so that the next block is new pages again: faults, zeroing, and unmaps
// at every step. Kept in the heap, the pages are reused; the peak is what is held at once.
void keep_freed_blocks() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

// How long the recording goes on showing the screen the program leaves.
constexpr uint64_t kHoldNs = 1'000'000'000;

// Seconds to the millisecond, as the end of a run is told.
std::string millisecond_text(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e9);
  return text;
}

// A stretch that ends before its first frame could have lasted the format's shortest frame
// holds no recording.
void refuse_too_short(const RecordOptions& options, const FrameWriter& writer) {
  if (!options.to_ns) return;
  const uint64_t unit = writer.unit_ns();
  if (FrameTimes::in_units(*options.to_ns, unit) >=
      FrameTimes::in_units(options.from_ns, unit) + writer.min_units())
    return;
  char shortest[32];
  std::snprintf(shortest, sizeof shortest, "%g s",
                static_cast<double>(unit * writer.min_units()) / 1e9);
  throw Failure{kUsageStatus,
                trf("--to {0} is less than the shortest frame of a {1} ({2}) after --from {3}",
                    seconds_text(*options.to_ns), format_name(options.format), shortest,
                    seconds_text(options.from_ns))};
}

// The recording from the screen of --from, which kx98 shot would take at that time, through
// every screen after it up to --to.
class Stretch {
 public:
  Stretch(const pc98::Font& font, const RecordOptions& options, Recorder& recorder)
      : from_(options.from_ns),
        to_(options.to_ns.value_or(UINT64_MAX)),
        recorder_(recorder),
        first_(font, {from_}, [this](size_t, const pc98::IndexedScreen& screen) {
          recorder_.capture(screen, from_);
          started_ = true;
        }) {}

  void power_on(const pc98::Machine& m) {
    // From power-on: the machine's screen now is the first, with nothing composed twice.
    if (from_ == 0) {
      recorder_.capture(m);
      started_ = true;
      return;
    }
    first_.power_on(m);
  }
  void retrace(const pc98::Machine& m) {
    if (from_ > 0) first_.retrace(m);
    take(m);
  }
  void program_ended(const pc98::Machine& m) {
    if (from_ > 0) first_.program_ended(m);
    take(m);
  }
  void finish() { first_.finish(); }
  bool started() const { return started_; }

 private:
  void take(const pc98::Machine& m) {
    if (started_ && m.now_ns() > from_ && m.now_ns() < to_) recorder_.capture(m);
  }

  uint64_t from_, to_;
  Recorder& recorder_;
  bool started_ = false;
  ScreensAt first_;
};

// Runs the machine on from the program's end to where the recording ends: --to, or the hold
// after the program once the last frame has lasted long enough. Returns the end.
uint64_t run_to_end(const RecordOptions& options, Session& session, Stretch& stretch,
                    Recorder& recorder) {
  pc98::Machine& m = session.machine();
  if (options.to_ns) {
    const uint64_t to = *options.to_ns;
    session.go_on(tr("the recording"), [&] {
      while (m.clock.next_retrace_ns() < to) m.wait_retrace();
    });
    stretch.finish();
    recorder.leave_out_short_end(to);
    return to;
  }
  const uint64_t until = m.now_ns() + kHoldNs;
  session.go_on(tr("the recording"), [&] {
    while (m.now_ns() < until || !recorder.can_end_at(m.now_ns())) m.wait_retrace();
  });
  stretch.finish();
  const uint64_t end = m.now_ns();
  if (!stretch.started() || options.from_ns >= end)
    throw Failure{kUsageStatus,
                  trf("--from {0} is not before the recording's end at {1} s (--to records on past "
                      "it)",
                      seconds_text(options.from_ns), millisecond_text(end))};
  return end;
}

void report(const RecordOptions& options, size_t frames, uint64_t end_ns) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f",
                static_cast<double>(end_ns - options.from_ns) / 1e9);
  std::string line =
      trnf("wrote {0}: {1} frame, {2} s", "wrote {0}: {1} frames, {2} s", frames,
           options.out == "-" ? std::string(tr("standard output")) : options.out, frames, seconds);
  if (options.from_ns > 0 || options.to_ns)
    line += trf(" (machine time {0} to {1} s)", seconds_text(options.from_ns),
                options.to_ns ? seconds_text(end_ns) : millisecond_text(end_ns));
  std::fprintf(stderr, "kx98 record: %s\n", line.c_str());
}

}  // namespace

int record_command(const RecordOptions& options) {
  keep_freed_blocks();
  const pc98::Font& font = require_font();
  // Both before the run, so that a format left out of the build or an unwritable target is
  // refused before it rather than after.
  const std::unique_ptr<FrameWriter> writer =
      make_frame_writer(options.format, !options.once, options.video, options.scale,
                        options.gif_offload);
  refuse_too_short(options, *writer);
  OutputFile file;
  file.open_or_stdout(options.out);
  // With the recording on standard output, the program's console output goes to standard error.
  Session session(options.machine, pc98::ClockMode::virtual_time, filer_launch(),
                  options.out == "-" ? stderr : stdout);

  pc98::Machine& m = session.machine();
  Recorder recorder(font, *writer,
                    Recorder::Options{options.png_dir, options.force, options.from_ns});
  Stretch stretch(font, options, recorder);
  stretch.power_on(m);
  m.set_retrace_listener([&stretch](pc98::Machine& machine) { stretch.retrace(machine); });
  const int status = session.run();
  stretch.program_ended(m);
  const uint64_t end = run_to_end(options, session, stretch, recorder);
  m.set_retrace_listener(nullptr);

  // Every output complete before any is put in place: the trace, the frames, the recording.
  OutputCommits commits;
  session.finish_into(commits);
  recorder.finish(end, file, commits);
  commits.add(file);
  commits.commit_all();
  std::fflush(stdout);
  report(options, recorder.frame_count(), end);
  return status;
}

}  // namespace kx98
