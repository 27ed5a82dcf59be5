// The page has no libpng: it saves screenshots through its canvas. A recording's --png-dir is
// refused the same way a failing write would be.
#include "machine/png_writer.h"

namespace pc98 {

bool write_png(const Screen&, std::FILE*, const std::string& name, std::string* error) {
  if (error != nullptr) *error = "cannot write " + name + ": no PNG files in the web build";
  return false;
}

bool write_png(const Screen& screen, const std::string& path, std::string* error) {
  return write_png(screen, nullptr, path, error);
}

}  // namespace pc98
