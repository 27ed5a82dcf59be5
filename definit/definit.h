#pragma once
// The definition-file initializer: writes the default "kx.def" in the current directory.
#include "platform/program.h"

namespace definit {

// Program entry; arguments are ignored. 0 when "kx.def" holds the defaults, 1 when it could not
// be written (an existing "kx.def" is then left as it was).
int definit_main(int argc, char** argv);
void reset();
extern const kx98::Program program;

}  // namespace definit
