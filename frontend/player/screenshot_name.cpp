#include "frontend/player/screenshot_name.h"

#include <cinttypes>
#include <cstdio>

namespace kx98 {

std::string screenshot_name(uint64_t t_ns) {
  const uint64_t ms = (t_ns + 999'999) / 1'000'000;
  char name[48];
  std::snprintf(name, sizeof name, "kx98-%05" PRIu64 ".%03" PRIu64 "s.png", ms / 1000, ms % 1000);
  return name;
}

}  // namespace kx98
