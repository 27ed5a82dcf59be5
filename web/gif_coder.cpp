// The page's frame coder: a small module of its own, one instance in each of the page's Web
// Workers, that compresses a recording's frames while the recording's module runs the machine,
// keeps them, and stores them against the recording's global table at the end (the recording
// hands over bytes: frontend/record/gif/frame_bytes.h). It has no runtime beside it: what it
// cannot do in itself (a C++ exception) becomes a JavaScript error in the worker, which fails
// that recording.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "frontend/record/gif/frame_bytes.h"

namespace {

kx98::FrameJobCoder& coder() {
  static kx98::FrameJobCoder c;
  return c;
}

// The frames of each recording (by its number), in the order they came.
std::map<int, std::vector<kx98::CodedFrame>>& kept() {
  static std::map<int, std::vector<kx98::CodedFrame>> frames;
  return frames;
}

std::vector<uint8_t> input, result;

}  // namespace

extern "C" {

// Room for the next input (a frame's job, or the global table's colours), of n bytes.
EMSCRIPTEN_KEEPALIVE uint8_t* kx_gif_input(size_t n) {
  input.resize(n);
  return input.data();
}

// Compresses the job for recording `batch` and keeps it: the size of its colours at
// kx_gif_result().
EMSCRIPTEN_KEEPALIVE size_t kx_gif_code(int batch) {
  kx98::CodedFrame frame = coder().code(input.data(), input.size());
  result.clear();
  kx98::append_colours(frame.colours, result);
  kept()[batch].push_back(std::move(frame));
  return result.size();
}

// Stores the recording's frames against the table whose colours are the input, and lets go of
// them: the size of the frames at kx_gif_result(), in the order they came.
EMSCRIPTEN_KEEPALIVE size_t kx_gif_finish(int batch) {
  const kx98::GlobalPalette palette = kx98::palette_from_bytes(input.data(), input.size());
  result.clear();
  for (const kx98::CodedFrame& frame : kept()[batch])
    kx98::append_encoded_frame(kx98::finish_frame(frame, palette), result);
  kept().erase(batch);
  return result.size();
}

// Lets go of a recording's frames (one that failed or was abandoned).
EMSCRIPTEN_KEEPALIVE void kx_gif_drop(int batch) {
  kept().erase(batch);
}

EMSCRIPTEN_KEEPALIVE const uint8_t* kx_gif_result() {
  return result.data();
}

}  // extern "C"
