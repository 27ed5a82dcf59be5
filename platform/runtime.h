#pragma once
// Host side of the kit: the machine the platform operations act on, and the start of a program
// on it as MS-DOS would start it.
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/program.h"

namespace kx98 {

// The machine every platform operation acts on; nullptr when none is bound.
pc98::Machine* bound_machine();

// Resets the kit's own state (PaletteTable, PaletteTone, snapshots, hook, writer …) and the
// program's, binds the machine, runs the program with argv[0] = its name and the given
// arguments (raw bytes, Shift-JIS), unbinds and returns the exit status.
int run_program(pc98::Machine& machine, const Program& program,
                const std::vector<std::string>& args);

// What the host puts before each line a program prints on its standard error (err_print), so
// that the line names the command that ran the program ("kx98 run: "). Empty at the start.
void set_error_prefix(std::string prefix);

}  // namespace kx98
