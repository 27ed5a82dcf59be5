#pragma once
// Writes a composed screen as a PNG file (libpng), atomically: a temporary file in the same
// directory is renamed over the target only once it is complete.
#include <string>

#include "machine/screen.h"

namespace pc98 {

// True on success; on failure false with *error set, and no file (temporary or target) changed.
bool write_png(const Screen& screen, const std::string& path, std::string* error);

}  // namespace pc98
