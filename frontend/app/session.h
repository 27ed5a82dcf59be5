#pragma once
// What every subcommand does around one program run: the machine of the MACHINE OPTIONS,
// left as the filer leaves it, with the key presses queued and the trace and console
// connected.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/app/machine_options.h"
#include "frontend/app/trace_file.h"
#include "machine/machine.h"
#include "platform/program.h"

namespace kx98 {

// A program and the arguments it gets (Shift-JIS).
struct Launch {
  const Program* program = nullptr;
  std::vector<std::string> args;
};

// `opening` started by the filer: the LaunchMarker as the first argument.
Launch filer_launch();

// Why the program's console output last failed to go to standard output; 0 when it never
// did. The stream keeps only that a write failed, and later calls change errno.
int console_stdout_error();

// The key a --key-at press is.
inline constexpr uint8_t kKeyAtScan = 0x34, kKeyAtCode = 0x20;  // space bar

class Session {
 public:
  // Builds the machine (clock as given), leaves it as the filer would before typing the
  // launch's command line, queues the --key-at presses, opens the trace file (throws
  // Failure) and sends the console to out (nullptr: nowhere).
  Session(const MachineOptions& options, pc98::ClockMode clock, const Launch& launch,
          std::FILE* console_out);

  pc98::Machine& machine() { return *machine_; }
  const Launch& launch() const { return launch_; }
  // Runs the program on the machine and returns its exit status; throws Failure when the
  // program ran past the machine-time limit of a virtual-time run.
  int run();
  // Goes on running the machine after the program (a recording's last second, the way to a
  // shot's time) through steps; throws Failure naming what ("the recording") when that passes
  // the machine-time limit.
  void go_on(const char* what, const std::function<void()>& steps);
  // Drops what the program prints before machine time t_ns: a run again from power-on, for a
  // seek back, printed it already.
  void mute_console_until(uint64_t t_ns) { *console_from_ = t_ns; }
  // Puts the trace in place (throws Failure).
  void finish();
  // Leaves the trace to be put in place with the command's other outputs.
  void finish_into(OutputCommits& commits) { trace_.finish_into(commits); }

 private:
  std::unique_ptr<pc98::Machine> machine_;
  Launch launch_;
  TraceFile trace_;
  // Shared with the console's sink, which outlives no session but may outlive a move of one.
  std::shared_ptr<uint64_t> console_from_ = std::make_shared<uint64_t>(0);
};

}  // namespace kx98
