#pragma once
// Starting the programs as the Kelmo Filer would: which program a name means and the command
// line it types at the DOS prompt.
#include <string>
#include <string_view>
#include <vector>

#include "platform/program.h"

namespace kx98 {

// The program of that name ("opening", "definit"); nullptr for any other name.
const Program* find_program(std::string_view name);

// The command line as typed at the DOS prompt: the name and the arguments, blank-separated.
std::string command_line(std::string_view name, const std::vector<std::string>& sjis_args);

}  // namespace kx98
