#pragma once
// Writes a picture as a PNG file (libpng), through the safe output: the file appears complete
// or not at all. A picture of at most 256 colours goes as a palette PNG (IndexedImage), of the
// fewest bits a pixel its palette needs; any other as 24-bit RGB.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "host/indexed_image.h"

namespace host {

// 24-bit pixels, 0x00RRGGBB, row after row.
struct RgbImage {
  std::span<const uint32_t> pixels;
  int width = 0, height = 0;
};

// True on success; on failure false with *error set, and no file (temporary or target) changed.
// A target that is a device or a named pipe (/dev/stdout) is written into, not replaced.
bool write_png(const RgbImage& picture, const std::string& path, std::string* error);

// Encodes the picture into an open stream (name: for messages); for callers that manage the
// file themselves. False with *error ("cannot write NAME: reason", the reason the system gave
// for the failing write) on failure.
bool write_png(const RgbImage& picture, std::FILE* out, const std::string& name,
               std::string* error);

// The same for a palette picture.
bool write_png(const IndexedImage& picture, const std::string& path, std::string* error);
bool write_png(const IndexedImage& picture, std::FILE* out, const std::string& name,
               std::string* error);

}  // namespace host
