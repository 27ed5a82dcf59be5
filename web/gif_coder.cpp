// The page's frame coder: a small module of its own, one instance in each of the page's Web
// Workers, that compresses a recording's frames while the recording's module runs the machine
// (the recording hands them over as bytes: frontend/record/gif/frame_bytes.h). It has no
// runtime beside it: what it cannot do in itself (a C++ exception) becomes a JavaScript error
// in the worker, which fails that recording.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/record/gif/frame_bytes.h"

namespace {

kx98::FrameJobCoder& coder() {
  static kx98::FrameJobCoder c;
  return c;
}
std::vector<uint8_t> job, result;

}  // namespace

extern "C" {

// Room for the next job, of n bytes.
EMSCRIPTEN_KEEPALIVE uint8_t* kx_gif_job(size_t n) {
  job.resize(n);
  return job.data();
}

// Compresses the job: the size of the result at kx_gif_result().
EMSCRIPTEN_KEEPALIVE size_t kx_gif_code() {
  result = kx98::coded_frame_bytes(coder().code(job.data(), job.size()));
  return result.size();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* kx_gif_result() {
  return result.data();
}

}  // extern "C"
