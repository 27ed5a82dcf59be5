#pragma once
// What each executable's main does around its work, so that it always ends the same way: one
// line on standard error for whatever stopped it, and a standard output that did not all go
// out reported as a failure, as the GNU tools do.
#include <functional>
#include <string>

#include "frontend/app/failure.h"

namespace kx98 {

// The exception being handled as one line and an exit status: a Failure as it is; a run
// stopped by its machine-time limit, exhausted memory or any other exception status 1. Only
// inside a catch block.
Failure current_failure();

// Runs work and returns the exit status. A Failure becomes "WHO: message" and its own status;
// a run stopped by its machine-time limit, exhausted memory or any other exception becomes one
// line and status 1. When work returns, standard output is flushed and closed: bytes that did
// not reach it (a full disk, a pipe closed while SIGPIPE is ignored) give "WHO: cannot write
// standard output: reason" and status 1 in place of 0.
int guard_main(const std::string& who, const std::function<int()>& work);

// The end of a command whose outputs are all in place, in place of returning status from work:
// ends the process at once with the status guard_main would give (standard output flushed,
// closed and checked as there), leaving what the command built to the process's end rather
// than freeing it piece by piece. Built with AddressSanitizer it returns status instead, so
// that the command ends as any other and the leak check at exit sees everything; outside
// guard_main too.
int end_command(int status);

// For a standalone program, which hands its arguments to the program it runs: true, with
// `help` or `version` printed, when the first argument is --help, -h or --version.
bool answered_help_or_version(int argc, char** argv, const char* help, const char* version);

// "WHO: line" on standard error.
void say_error(const std::string& who, const std::string& line);

}  // namespace kx98
