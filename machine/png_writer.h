#pragma once
// Writes a composed screen as a PNG file (libpng), through the safe output: the file appears
// complete or not at all.
#include <cstdio>
#include <string>

#include "machine/screen.h"

namespace pc98 {

// True on success; on failure false with *error set, and no file (temporary or target) changed.
// A target that is a device or a named pipe (/dev/stdout) is written into, not replaced.
bool write_png(const Screen& screen, const std::string& path, std::string* error);

// Encodes the screen into an open stream (name: for messages); for callers that manage the
// file themselves. False with *error ("cannot write NAME: reason", the reason the system gave
// for the failing write) on failure.
bool write_png(const Screen& screen, std::FILE* out, const std::string& name, std::string* error);

}  // namespace pc98
