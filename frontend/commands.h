#pragma once
// kx98's subcommands. Each returns the exit status: the program's, or 2 after a refused
// command line or an output that cannot be written (thrown as UsageError / OutputError and
// turned into one line on standard error by the caller).
#include <cstdio>

#include "frontend/options.h"

namespace pc98 {
class Font;
}

namespace kx98 {

int play_command(const PlayOptions& options);
int record_command(const RecordOptions& options);
int shot_command(const ShotOptions& options);
int run_command(const RunOptions& options);
int marker_command(const MarkerOptions& options, std::FILE* out);

// The text font every screen is composed with; throws OutputError naming the package to
// install when it is missing.
const pc98::Font& require_font();

}  // namespace kx98
