// kx98 shot: the screen at machine times of the filer's start of the logo, as PNGs.
#include <memory>
#include <vector>

#include "frontend/app/i18n.h"
#include "frontend/app/machine_options.h"
#include "frontend/app/main_guard.h"
#include "frontend/app/output_commits.h"
#include "frontend/app/output_file.h"
#include "frontend/app/screens_at.h"
#include "frontend/app/session.h"
#include "frontend/app/text_font.h"
#include "frontend/cli/commands.h"
#include "frontend/record/screen_png.h"
#include "machine/screen.h"

namespace kx98 {

namespace {

// Each shot's PNG, written into its file as soon as its screen is known. A failure is kept for
// the end of the run, where nothing is put in place.
class ShotFiles {
 public:
  explicit ShotFiles(const ShotOptions& options) : options_(options) {
    // Opened before the run, so that an unwritable target is refused before it rather than after.
    for (const ShotOptions::Shot& shot : options.shots) {
      files_.push_back(std::make_unique<OutputFile>());
      files_.back()->open_or_stdout(shot.path);
    }
  }

  void write(size_t k, const pc98::IndexedScreen& screen) {
    if (!error_.empty()) return;
    OutputFile& png = *files_[k];
    png_.write(screen, options_.scale, png.stream(), png.path(), &error_);
  }

  // All of them, once every one is written, to be put in place with the trace.
  void add_to(OutputCommits& commits) {
    if (!error_.empty()) throw Failure{kRuntimeStatus, error_};
    for (const auto& file : files_) commits.add(*file);
  }

 private:
  const ShotOptions& options_;
  std::vector<std::unique_ptr<OutputFile>> files_;
  ScreenPng png_;
  std::string error_;
};

// Thrown from the retrace listener once every shot is handed out, to end the run there.
struct ShotsTaken {};

}  // namespace

int shot_command(const ShotOptions& options) {
  const pc98::Font& font = require_font();
  ShotFiles files(options);
  // A trace is of the whole run. Without one the run ends at the retrace that hands out the
  // last shot: what follows shows on no shot, and the logo, started by the filer, prints
  // nothing and ends with status 0. That retrace comes at most a frame after the last time,
  // which the options keep within the limit: the limit is lifted, as it has nothing to stop
  // but a shot at the limit itself.
  const bool whole_run = !options.machine.trace_path.empty();
  MachineOptions machine = options.machine;
  if (!whole_run) machine.max_machine_ns = 0;
  // With the shot on standard output, the program's console output goes to standard error.
  Session session(machine, pc98::ClockMode::virtual_time, filer_launch(),
                  options.out == "-" ? stderr : stdout);
  pc98::Machine& m = session.machine();
  std::vector<uint64_t> times;
  for (const ShotOptions::Shot& shot : options.shots) times.push_back(shot.at_ns);
  ScreensAt screens(font, times, [&files](size_t k, const pc98::IndexedScreen& screen) {
    files.write(k, screen);
  });
  screens.power_on(m);
  m.set_retrace_listener([&screens, whole_run](pc98::Machine& machine) {
    screens.retrace(machine);
    if (!whole_run && screens.all_handed_out()) throw ShotsTaken{};
  });
  int status = 0;
  try {
    status = session.run();
    screens.program_ended(m);
    // After the program nothing but the retraces runs, up to the last shot's time.
    session.go_on(tr("the shot"), [&] {
      while (!screens.all_reached()) m.wait_retrace();
    });
  } catch (const ShotsTaken&) {
    // Every shot is in its file; the program had not ended.
  }
  screens.finish();
  m.set_retrace_listener(nullptr);

  // All complete before any is put in place: the trace, then the shots.
  OutputCommits commits;
  session.finish_into(commits);
  files.add_to(commits);
  commits.commit_all();
  return end_command(status);
}

}  // namespace kx98
