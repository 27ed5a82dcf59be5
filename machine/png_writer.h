#pragma once
// Writes a composed screen as a PNG file (libpng), through the safe output: the file appears
// complete or not at all.
#include <cstdio>
#include <string>

#include "machine/screen.h"

namespace pc98 {

// True on success; on failure false with *error set, and no file (temporary or target) changed.
bool write_png(const Screen& screen, const std::string& path, std::string* error);

// Encodes the screen into an open stream (name: for messages); for callers that manage the
// file themselves. False with *error set on failure.
bool write_png(const Screen& screen, std::FILE* out, const std::string& name, std::string* error);

}  // namespace pc98
