// kx98 record: the filer's start of the logo in virtual time, as an animated GIF.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frontend/commands.h"
#include "frontend/launcher.h"
#include "frontend/output_file.h"
#include "frontend/recorder.h"
#include "frontend/session.h"
#include "machine/font.h"

namespace kx98 {

namespace {

// How long the GIF goes on showing the screen the program leaves.
constexpr uint64_t kHoldNs = 1'000'000'000;

void prepare_png_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    throw OutputError("cannot write " + dir + ": " + std::strerror(errno));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw OutputError("cannot write " + dir + ": not a directory");
  if (::access(dir.c_str(), W_OK) != 0)
    throw OutputError("cannot write " + dir + ": " + std::strerror(errno));
}

}  // namespace

const pc98::Font& require_font() {
  std::string error;
  const pc98::Font* font = pc98::Font::shared(&error);
  if (font == nullptr) throw OutputError(error);
  return *font;
}

int record_command(const RecordOptions& options) {
  const pc98::Font& font = require_font();
  OutputFile gif;
  std::string error;
  if (!gif.open(options.out, &error)) throw OutputError(error);
  Session session(options.machine, pc98::ClockMode::virtual_time, filer_launch(), stdout);
  // Made only once every other output was accepted: a refusal leaves no empty directory.
  if (!options.png_dir.empty()) prepare_png_dir(options.png_dir);

  pc98::Machine& m = session.machine();
  GifRecorder recorder(font, GifRecorder::Options{!options.once, options.png_dir});
  recorder.capture(m);
  m.set_retrace_listener([&recorder](pc98::Machine& machine) { recorder.capture(machine); });
  const int status = session.run();
  recorder.capture(m);
  const uint64_t until = m.now_ns() + kHoldNs;
  while (m.now_ns() < until || !recorder.can_end_at(m.now_ns())) m.wait_retrace();
  m.set_retrace_listener(nullptr);
  session.finish();

  if (!recorder.finish(m.now_ns(), gif.stream(), &error)) throw OutputError(error);
  if (!gif.commit(&error)) throw OutputError(error);
  std::fflush(stdout);
  std::fprintf(stderr, "kx98 record: wrote %s: %zu frames, %.2f s\n", options.out.c_str(),
               recorder.frame_count(), static_cast<double>(m.now_ns()) / 1e9);
  return status;
}

}  // namespace kx98
