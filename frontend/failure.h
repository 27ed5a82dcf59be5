#pragma once
// The one way the front end gives up: an exception with the exit status and the line that
// says why. The line does not name the program; the one place that catches it (each
// executable's main) puts the name in front, so that every failure reads the same.
#include <string>

namespace kx98 {

// Exit status of a refused command line, an output that cannot be written and every other
// failure outside the program that runs.
inline constexpr int kFailureStatus = 2;

struct Failure {
  int status = kFailureStatus;
  std::string message;
};

}  // namespace kx98
