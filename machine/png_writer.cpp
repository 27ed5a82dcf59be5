#include "machine/png_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pc98 {

bool write_png(const Screen& screen, std::FILE* out, const std::string& name, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  const size_t n = static_cast<size_t>(Screen::kWidth) * Screen::kHeight;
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
  const bool ok = png_image_write_to_stdio(&image, out, 0, rgb.data(), 0, nullptr) != 0;
  if (!ok) *error = "cannot write " + name + ": " + image.message;
  png_image_free(&image);
  return ok;
}

bool write_png(const Screen& screen, const std::string& path, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  if (screen.pixels.size() != static_cast<size_t>(Screen::kWidth) * Screen::kHeight) {
    *error = "cannot write " + path + ": the screen is not 640 x 400";
    return false;
  }
  if (path.empty()) {
    *error = "cannot write the PNG: no file name";
    return false;
  }

  // Written beside the target and renamed over it, so that a reader never sees half a file and
  // a failure leaves the old file as it was.
  std::string tmp = path + ".tmpXXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  fchmod(fd, 0644);
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    close(fd);
    unlink(tmp.c_str());
    return false;
  }

  bool ok = write_png(screen, f, path, error);
  if (ok && (std::fflush(f) != 0 || fsync(fileno(f)) != 0)) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ok = false;
  }
  if (std::fclose(f) != 0 && ok) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace pc98
