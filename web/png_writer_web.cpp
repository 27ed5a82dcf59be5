// The page has no libpng: it saves screenshots through its canvas. A recording's --png-dir is
// refused the same way a failing write would be.
#include "host/png_writer.h"

namespace host {

namespace {

bool refuse(const std::string& name, std::string* error) {
  if (error != nullptr) *error = "cannot write " + name + ": no PNG files in the web build";
  return false;
}

}  // namespace

bool write_png(const RgbImage&, std::FILE*, const std::string& name, std::string* error) {
  return refuse(name, error);
}

bool write_png(const RgbImage&, const std::string& path, std::string* error) {
  return refuse(path, error);
}

bool write_png(const IndexedImage&, std::FILE*, const std::string& name, std::string* error) {
  return refuse(name, error);
}

bool write_png(const IndexedImage&, const std::string& path, std::string* error) {
  return refuse(path, error);
}

}  // namespace host
