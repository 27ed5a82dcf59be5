// The page has no libpng: it saves screenshots through its canvas. A recording's --png-dir is
// refused the same way a failing write would be.
#include "host/png_writer.h"

namespace host {

bool write_png(const RgbImage&, std::FILE*, const std::string& name, std::string* error) {
  if (error != nullptr) *error = "cannot write " + name + ": no PNG files in the web build";
  return false;
}

bool write_png(const RgbImage& picture, const std::string& path, std::string* error) {
  return write_png(picture, nullptr, path, error);
}

}  // namespace host
