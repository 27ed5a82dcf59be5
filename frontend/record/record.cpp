// kx98 record: the filer's start of the logo in virtual time, as an animation or a video.
#include "frontend/record/record.h"

#include <cstdio>
#include <memory>

#include "frontend/app/output_commits.h"
#include "frontend/app/output_file.h"
#include "frontend/app/session.h"
#include "frontend/app/text_font.h"
#include "frontend/record/frame_dump.h"
#include "frontend/record/frame_writer.h"
#include "frontend/record/recorder.h"
#include "frontend/record/recording_format.h"

namespace kx98 {

namespace {

// How long the recording goes on showing the screen the program leaves.
constexpr uint64_t kHoldNs = 1'000'000'000;

}  // namespace

int record_command(const RecordOptions& options) {
  const pc98::Font& font = require_font();
  // Both before the run, so that a format left out of the build or an unwritable target is
  // refused before it rather than after.
  const std::unique_ptr<FrameWriter> writer =
      make_frame_writer(options.format, !options.once, options.video);
  OutputFile file;
  file.open_or_stdout(options.out);
  // With the recording on standard output, the program's console output goes to standard error.
  const bool to_stdout = options.out == "-";
  Session session(options.machine, pc98::ClockMode::virtual_time, filer_launch(),
                  to_stdout ? stderr : stdout);

  pc98::Machine& m = session.machine();
  Recorder recorder(font, *writer, Recorder::Options{options.png_dir, options.force});
  recorder.capture(m);
  m.set_retrace_listener([&recorder](pc98::Machine& machine) { recorder.capture(machine); });
  const int status = session.run();
  recorder.capture(m);
  const uint64_t until = m.now_ns() + kHoldNs;
  session.go_on("the recording", [&] {
    while (m.now_ns() < until || !recorder.can_end_at(m.now_ns())) m.wait_retrace();
  });
  m.set_retrace_listener(nullptr);

  // Every output complete before any is put in place: the trace, the frames, the recording.
  OutputCommits commits;
  session.finish_into(commits);
  recorder.finish(m.now_ns(), file, commits);
  commits.add(file);
  commits.commit_all();
  std::fflush(stdout);
  std::fprintf(stderr, "kx98 record: wrote %s: %zu frames, %.2f s\n",
               to_stdout ? "standard output" : options.out.c_str(), recorder.frame_count(),
               static_cast<double>(m.now_ns()) / 1e9);
  return status;
}

}  // namespace kx98
