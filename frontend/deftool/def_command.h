#pragma once
// kx98 def: reads, checks, compares and edits the filer's definition file.
#include <cstdio>
#include <string>
#include <vector>

namespace kx98 {

// kx98 def and its own subcommands (show, check, diff, build, set), with their arguments; the
// exit status, or throws Failure for a refused command line.
int def_command(const std::vector<std::string>& args, std::FILE* out);
std::string def_help();

}  // namespace kx98
