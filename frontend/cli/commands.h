#pragma once
// kx98's subcommands. Each returns the exit status: the program's, or throws Failure after a
// refused command line or an output that cannot be written (turned into one line on standard
// error by main).
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/cli/options.h"
#include "frontend/deftool/def_command.h"
#include "frontend/record/record.h"

namespace kx98 {

int play_command(const PlayOptions& options);
int shot_command(const ShotOptions& options);
int run_command(const RunOptions& options);
int marker_command(const MarkerOptions& options, std::FILE* out);

}  // namespace kx98
