/*
 * Sets up a machine for one program, runs it, and reports the machine-time limit as a Failure. The
 * constructor does all the setup, run starts the program, go_on carries the same machine further,
 * and finish puts the trace in place.
 */
#include "frontend/app/session.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/launch_marker.h"
#include "frontend/app/launcher.h"
#include "frontend/app/power_on.h"
#include "platform/runtime.h"

namespace kx98 {

namespace {

// Kept outside Session so that it can be read without one; atomic, so the sink and the reader may
// be on different threads.
std::atomic<int> g_console_stdout_error{0};

}  // namespace

int console_stdout_error() {
  return g_console_stdout_error;
}

Launch filer_launch() {
  return Launch{find_program("opening"), {std::string(launch_marker())}};
}

Session::Session(const MachineOptions& options, pc98::ClockMode clock, const Launch& launch,
                 std::FILE* console_out)
    : launch_(launch) {
  pc98::Config config = options.config;
  config.clock = clock;
  // In real time a person watches and can end the run; virtual time runs unwatched.
  if (clock == pc98::ClockMode::virtual_time) config.run_limit_ns = options.max_machine_ns;
  machine_ = std::make_unique<pc98::Machine>(config);
  // Comes before the trace and the console sink are attached, so the prompt and the command line
  // reach neither.
  leave_as_filer(*machine_, command_line(launch.program->name, launch.args));
  for (uint64_t t : options.key_at_ns) machine_->queue_key_at(t, kKeyAtScan, kKeyAtCode);
  if (!options.trace_path.empty()) trace_.attach(*machine_, options.trace_path);
  if (console_out != nullptr) {
    // Flushed at once, so that a failure is seen while its reason is known; a console
    // writes a few lines a run.
    machine_->set_console_sink(
        [console_out, from = console_from_, m = machine_.get()](std::string_view bytes) {
          // The time is read through the shared pointer at each call, so mute_console_until also
          // works on a sink already set. It starts at 0, which drops nothing; output at exactly
          // the given time is written.
          if (m->now_ns() < *from) return;
          errno = 0;
          if (std::fwrite(bytes.data(), 1, bytes.size(), console_out) != bytes.size() ||
              std::fflush(console_out) != 0) {
            // Only standard output is recorded, and a later write that succeeds does not clear it.
            if (console_out == stdout) g_console_stdout_error = errno != 0 ? errno : EIO;
          }
        });
  }
}

int Session::run() {
  try {
    return run_program(*machine_, *launch_.program, launch_.args);
  } catch (const pc98::RunLimitReached& reached) {
    throw Failure{kRuntimeStatus, trf("stopped {0}: still running after {1} s of machine time (see "
                                      "--max-machine-seconds)",
                                      launch_.program->name, seconds_text(reached.limit_ns))};
  }
}

// The text in what becomes the subject of the message: "the recording" gives "stopped the
// recording: past ...".
void Session::go_on(const char* what, const std::function<void()>& steps) {
  try {
    steps();
  } catch (const pc98::RunLimitReached& reached) {
    throw Failure{kRuntimeStatus,
                  trf("stopped {0}: past {1} s of machine time (see --max-machine-seconds)", what,
                      seconds_text(reached.limit_ns))};
  }
}

void Session::finish() {
  trace_.finish();
}

}  // namespace kx98
