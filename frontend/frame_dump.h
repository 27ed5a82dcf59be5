#pragma once
// Each frame of a recording as its own PNG, DIR/frame-NNNN.png, for a look at single screens.
#include <cstddef>
#include <string>

#include "machine/screen.h"

namespace kx98 {

// Makes the directory, or takes the one there; throws Failure when it cannot hold the files.
void prepare_frame_dir(const std::string& dir);

class FrameDump {
 public:
  // An empty dir writes nothing.
  explicit FrameDump(std::string dir) : dir_(std::move(dir)) {}

  // Writes the screen as frame number `index`. Frames are taken while the program runs, where
  // nothing can stop it: the first failure ends the dump and is kept for the recording's end.
  void write(const pc98::Screen& screen, size_t index);
  // The first failure ("cannot write PATH: reason"); empty when there was none.
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  std::string error_;
};

}  // namespace kx98
