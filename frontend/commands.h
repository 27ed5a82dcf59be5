#pragma once
// kx98's subcommands. Each returns the exit status: the program's, or throws Failure after a
// refused command line or an output that cannot be written (turned into one line on standard
// error by main).
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/options.h"

namespace kx98 {

int play_command(const PlayOptions& options);
int record_command(const RecordOptions& options);
int shot_command(const ShotOptions& options);
int run_command(const RunOptions& options);
int marker_command(const MarkerOptions& options, std::FILE* out);
// kx98 def and its own subcommands (show, check, diff, build, set), with their arguments.
int def_command(const std::vector<std::string>& args, std::FILE* out);
std::string def_help();

}  // namespace kx98
