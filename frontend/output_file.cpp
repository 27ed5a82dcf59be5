#include "frontend/output_file.h"

namespace kx98 {

void OutputFile::open(const std::string& path) {
  // A device or a pipe (--trace /dev/null, shot /dev/stdout) is written into, never replaced.
  if (!out_.open(path, pc98::SafeOutput::Special::write_into)) fail();
}

void OutputFile::write(const void* data, std::size_t n) {
  if (!out_.write(data, n)) fail();
}

void OutputFile::commit() {
  if (!out_.commit()) fail();
}

}  // namespace kx98
