#pragma once
// A recording's GIF file around its encoded frames: header, global table, the loop block and
// each frame's timing ahead of its image block, written as one piece.
#include <cstdint>
#include <vector>

#include "frontend/record/gif/frame_encoder.h"

namespace kx98 {

class OutputFile;

struct GifAnimation {
  const ColorMapObject* global = nullptr;
  bool loop = true;                  // the NETSCAPE2.0 block: play forever
  std::vector<EncodedFrame> frames;  // in order
  std::vector<uint64_t> delays_cs;   // one per frame, in 1/100 s
  int scale = 1;                     // the frames are of the screen enlarged this much
};

// The whole file's bytes. Throws Failure with giflib's reason when giflib fails.
std::vector<uint8_t> gif_file(const GifAnimation& animation);

// Writes the file to out (not yet committed). Throws Failure ("cannot write PATH: reason")
// when the bytes do not go in.
void write_gif(OutputFile& out, const GifAnimation& animation);

}  // namespace kx98
