#include "frontend/output_file.h"

namespace kx98 {

bool OutputFile::open(const std::string& path, std::string* error) {
  if (out_.open(path)) return true;
  *error = out_.error();
  return false;
}

bool OutputFile::commit(std::string* error) {
  if (out_.commit()) return true;
  *error = out_.error();
  return false;
}

}  // namespace kx98
