/*
 * Encodes a screen as an RGB PNG with libpng's simplified interface. The path overload opens a
 * SafeOutput, lets the stream overload encode into it, and commits only after that succeeded. Both
 * accept a null error pointer by pointing it at a local string.
 */
#include "machine/png_writer.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "machine/safe_output.h"

namespace pc98 {

bool write_png(const Screen& screen, std::FILE* out, const std::string& name, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  const size_t n = static_cast<size_t>(Screen::kWidth) * Screen::kHeight;
  // The loop below reads n pixels, so a screen of another size must be refused first.
  if (screen.pixels.size() != n) {
    *error = "cannot write " + name + ": the screen is not 640 x 400";
    return false;
  }
  std::vector<uint8_t> rgb(n * 3);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = screen.pixels[i];
    rgb[3 * i] = static_cast<uint8_t>(p >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(p);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = Screen::kWidth;
  image.height = Screen::kHeight;
  image.format = PNG_FORMAT_RGB;
  // Row stride 0 means tightly packed rows, matching the rgb buffer.
  const bool ok = png_image_write_to_stdio(&image, out, 0, rgb.data(), 0, nullptr) != 0;
  if (!ok) *error = "cannot write " + name + ": " + image.message;
  png_image_free(&image);
  return ok;
}

bool write_png(const Screen& screen, const std::string& path, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  SafeOutput out;
  if (!out.open(path)) {
    *error = out.error();
    return false;
  }
  if (!write_png(screen, out.stream(), path, error)) return false;
  if (!out.commit()) {
    *error = out.error();
    return false;
  }
  return true;
}

}  // namespace pc98
