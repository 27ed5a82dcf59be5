#include "host/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/safe_output.h"
#include "host/words.h"

namespace host {

bool write_png(const RgbImage& picture, std::FILE* out, const std::string& name,
               std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  const size_t n = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != n) {
    *error = fill(say("cannot write {0}: the picture is not {1} x {2}"),
                  {name, std::to_string(picture.width), std::to_string(picture.height)});
    return false;
  }
  std::vector<uint8_t> rgb(n * 3);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = picture.pixels[i];
    rgb[3 * i] = static_cast<uint8_t>(p >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(p);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  // Encoded in memory and written out here, not by libpng's stdio writer: that one turns any
  // failing write into "Write Error" and loses why it failed. The bytes are the same, as both
  // run the same encoder.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<uint8_t> encoded(size);
  const bool encoded_ok =
      png_image_write_to_memory(&image, encoded.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
  if (!encoded_ok) *error = fill(say("cannot write {0}: {1}"), {name, image.message});
  png_image_free(&image);
  if (!encoded_ok) return false;
  if (out == nullptr) {
    *error = fill(say("cannot write {0}: {1}"), {name, reason_of(EBADF)});
    return false;
  }
  errno = 0;
  if (std::fwrite(encoded.data(), 1, size, out) != size || std::fflush(out) != 0) {
    // The stream keeps the failing write's errno (the safe output's stream hands it on).
    const int err = errno != 0 ? errno : EIO;
    *error = fill(say("cannot write {0}: {1}"), {name, reason_of(err)});
    return false;
  }
  return true;
}

bool write_png(const RgbImage& picture, const std::string& path, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  SafeOutput out;
  if (!out.open(path, SafeOutput::Special::write_into)) {
    *error = out.error();
    return false;
  }
  if (!write_png(picture, out.stream(), path, error)) return false;
  if (!out.commit()) {
    *error = out.error();
    return false;
  }
  return true;
}

}  // namespace host
