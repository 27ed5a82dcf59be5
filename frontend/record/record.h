#pragma once
// kx98 record: the filer's start of the logo in virtual time, as an animation or a video.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frontend/app/machine_options.h"
#include "frontend/record/recording_format.h"

namespace kx98 {

class GifFrameOffload;

struct RecordOptions {
  MachineOptions machine;
  std::string out;  // the recording; "-": standard output
  RecordingFormat format = RecordingFormat::gif;
  VideoOptions video;
  std::string png_dir;  // empty: no PNGs
  bool once = false;
  bool force = false;  // --png-dir may replace a directory of files
  // The stretch of machine time recorded: from from_ns to to_ns, or without to_ns to the
  // program's end and the hold after it.
  uint64_t from_ns = 0;
  std::optional<uint64_t> to_ns;
  int scale = 1;  // each machine pixel as a scale x scale block
  // Where a GIF's frames are compressed (the page's workers); none: on this process's threads.
  std::shared_ptr<GifFrameOffload> gif_offload;
};

// The largest --scale: 5120 x 3200 pixels, past the largest screens, where a video frame is
// still within H.264's largest level and a frame in memory within 64 MB.
inline constexpr uint32_t kMaxRecordingScale = 8;

// The exit status of the program; throws Failure for an output that cannot be written.
int record_command(const RecordOptions& options);

}  // namespace kx98
