#pragma once
#include <cstdint>
#include <string>

#include "machine/screen.h"

namespace kx98 {

// The file name of a screenshot at machine time t: kx98-SSSSS.mmms.png, the time rounded up
// to the millisecond, so that `kx98 shot --at` that time shows the same screen.
std::string screenshot_name(uint64_t t_ns);

// Writes the screen at machine time t into dir under that name, a palette PNG as kx98 shot
// writes it. True with *path the file written; false with *error ("cannot write PATH: why").
bool save_screenshot(const pc98::Screen& screen, uint64_t t_ns, const std::string& dir,
                     std::string* path, std::string* error);

}  // namespace kx98
