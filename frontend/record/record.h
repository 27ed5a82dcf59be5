#pragma once
// kx98 record: the filer's start of the logo in virtual time, as an animation or a video.
#include <string>

#include "frontend/app/machine_options.h"
#include "frontend/record/recording_format.h"

namespace kx98 {

struct RecordOptions {
  MachineOptions machine;
  std::string out;  // the recording; "-": standard output
  RecordingFormat format = RecordingFormat::gif;
  VideoOptions video;
  std::string png_dir;  // empty: no PNGs
  bool once = false;
  bool force = false;  // --png-dir may replace a directory of files
};

// The exit status of the program; throws Failure for an output that cannot be written.
int record_command(const RecordOptions& options);

}  // namespace kx98
