#include "frontend/output_file.h"

namespace kx98 {

void OutputFile::open(const std::string& path) {
  if (!out_.open(path)) fail();
}

void OutputFile::write(const void* data, std::size_t n) {
  if (!out_.write(data, n)) fail();
}

void OutputFile::commit() {
  if (!out_.commit()) fail();
}

}  // namespace kx98
