/*
 * Maps a name to its program and builds the command line for it.
 */
#include "frontend/app/launcher.h"

#include "definit/definit.h"
#include "opening/opening.h"

namespace kx98 {

const Program* find_program(std::string_view name) {
  if (name == "opening") return &opening::program;
  if (name == "definit") return &definit::program;
  return nullptr;
}

std::string command_line(std::string_view name, const std::vector<std::string>& sjis_args) {
  std::string line(name);
  // Arguments are joined unquoted: one holding a blank reads as two.
  for (const std::string& a : sjis_args) line += " " + a;
  return line;
}

}  // namespace kx98
