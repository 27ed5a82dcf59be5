#pragma once
// The one way the front end gives up: an exception with the exit status and the line that
// says why. The line does not name the program; the one place that catches it (each
// executable's main) puts the name in front, so that every failure reads the same.
#include <string>

namespace kx98 {

// kx98's own exit statuses; a program that ran to its end gives its own instead.
// Failed while running: the command line was fine but the work could not be done (an output
// that cannot be written, no window, a run past its machine-time limit).
inline constexpr int kRuntimeStatus = 1;
// A refused command line: an unknown option, a bad value, outputs that are one file.
inline constexpr int kUsageStatus = 2;

struct Failure {
  int status;  // kRuntimeStatus or kUsageStatus
  std::string message;
};

}  // namespace kx98
