#include "frontend/frame_dump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/failure.h"
#include "machine/png_writer.h"
#include "machine/safe_output.h"

namespace kx98 {

void prepare_frame_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    throw Failure{kFailureStatus, "cannot write " + dir + ": " + std::strerror(errno)};
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw Failure{kFailureStatus, "cannot write " + dir + ": not a directory"};
  if (::access(dir.c_str(), W_OK) != 0)
    throw Failure{kFailureStatus, "cannot write " + dir + ": " + std::strerror(errno)};
}

void FrameDump::write(const pc98::Screen& screen, size_t index) {
  if (dir_.empty() || !error_.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%04zu.png", index);
  pc98::SafeOutput png;
  if (!png.open(dir_ + name, pc98::SafeOutput::Special::refuse)) {
    error_ = png.error();
  } else if (pc98::write_png(screen, png.stream(), png.path(), &error_) && !png.commit()) {
    error_ = png.error();
  }
}

}  // namespace kx98
