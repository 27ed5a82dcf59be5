// Any byte string as the logo's first argument: the program ends normally, and only the exact
// marker takes the demo path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/machine.h"
#include "opening/launch_marker.h"
#include "opening/opening.h"
#include "platform/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A command-line argument ends at its first NUL.
  std::string arg(reinterpret_cast<const char*>(data), size);
  arg.resize(std::strlen(arg.c_str()));

  pc98::Machine machine;
  std::string output;
  machine.set_console_sink([&output](std::string_view bytes) { output.append(bytes); });
  const int status = kx98::run_program(machine, opening::program, {arg});

  const bool marker = arg == opening::LaunchMarker;
  const bool notice = output == "[Kelmo Soft Works Logo] ver1.1\r\n";
  if (status != 0 || notice == marker) {
    std::fprintf(stderr, "argv_fuzz: status %d, notice %s for a%s marker argument\n", status,
                 notice ? "printed" : "missing", marker ? "" : " non-");
    std::abort();
  }
  return 0;
}
