// kx98 record: the filer's start of the logo in virtual time, as an animated GIF.
#include <cstdio>

#include "frontend/commands.h"
#include "frontend/frame_dump.h"
#include "frontend/output_file.h"
#include "frontend/recorder.h"
#include "frontend/session.h"
#include "frontend/text_font.h"

namespace kx98 {

namespace {

// How long the GIF goes on showing the screen the program leaves.
constexpr uint64_t kHoldNs = 1'000'000'000;

}  // namespace

int record_command(const RecordOptions& options) {
  const pc98::Font& font = require_font();
  OutputFile gif;
  gif.open(options.out);
  Session session(options.machine, pc98::ClockMode::virtual_time, filer_launch(), stdout);

  pc98::Machine& m = session.machine();
  GifRecorder recorder(font, GifRecorder::Options{!options.once, options.png_dir, options.force});
  recorder.capture(m);
  m.set_retrace_listener([&recorder](pc98::Machine& machine) { recorder.capture(machine); });
  const int status = session.run();
  recorder.capture(m);
  const uint64_t until = m.now_ns() + kHoldNs;
  while (m.now_ns() < until || !recorder.can_end_at(m.now_ns())) m.wait_retrace();
  m.set_retrace_listener(nullptr);
  session.finish();

  recorder.finish(m.now_ns(), gif);
  gif.commit();
  std::fflush(stdout);
  std::fprintf(stderr, "kx98 record: wrote %s: %zu frames, %.2f s\n", options.out.c_str(),
               recorder.frame_count(), static_cast<double>(m.now_ns()) / 1e9);
  return status;
}

}  // namespace kx98
