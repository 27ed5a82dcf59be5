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
#include <utility>
#include <vector>

#include "frontend/record/gif/frame_bytes.h"
#include "frontend/record/gif/palette.h"
#include "machine/screen.h"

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

// Compresses and stores a made-up screen of bands and glyph-like specks, and forgets it: a
// worker that has done so once has its code compiled (and its hot loops on their way to
// the browser's optimising compiler) before the first recording's frames come.
EMSCRIPTEN_KEEPALIVE void kx_gif_warm_up() {
  pc98::IndexedScreen screen;
  for (size_t i = 0; i < screen.indices.size(); ++i) {
    const size_t x = i % pc98::Screen::kWidth, y = i / pc98::Screen::kWidth;
    screen.indices[i] = static_cast<uint8_t>((y / 16 + ((x * 7 + y * 3) % 23 == 0 ? 5 : 0)) % 16);
  }
  for (uint32_t c = 0; c < 16; ++c) screen.colours[c] = c * 0x111111u;
  std::vector<uint8_t> job;
  kx98::frame_job_bytes(kx98::Rect::whole_screen(), screen, nullptr, 0, 1, job);
  const kx98::CodedFrame frame = kx98::FrameJobCoder().code(job.data(), job.size());
  const kx98::GlobalPalette palette({&frame.colours});
  result.clear();
  kx98::append_encoded_frame(kx98::finish_frame(frame, palette), result);
  result.clear();
}

// Lets go of a recording's frames (one that failed or was abandoned).
EMSCRIPTEN_KEEPALIVE void kx_gif_drop(int batch) {
  kept().erase(batch);
}

EMSCRIPTEN_KEEPALIVE const uint8_t* kx_gif_result() {
  return result.data();
}

}  // extern "C"
