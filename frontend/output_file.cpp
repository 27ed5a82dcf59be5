#include "frontend/output_file.h"

namespace kx98 {

bool OutputFile::open(const std::string& path, std::string* error) {
  // A device or a pipe (--trace /dev/null, shot /dev/stdout) is written into, never replaced.
  if (out_.open(path, pc98::SafeOutput::Special::write_into)) return true;
  *error = out_.error();
  return false;
}

bool OutputFile::commit(std::string* error) {
  if (out_.commit()) return true;
  *error = out_.error();
  return false;
}

}  // namespace kx98
