#pragma once
// A frame to compress, and its compression, as bytes: for a coder with memory of its own, such
// as the page's Web Workers, which share nothing with the module that records. The job holds
// the rectangle's rows of both screens and their tables, no more.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/record/gif/frame.h"
#include "frontend/record/gif/frame_encoder.h"
#include "machine/screen.h"

namespace kx98 {

// The job of compressing rectangle r of `now` against `before` (nullptr: the first frame),
// each pixel as a scale x scale block, in `out` (what it held is replaced; its storage is
// kept for the next).
void frame_job_bytes(const Rect& r, const pc98::IndexedScreen& now,
                     const pc98::IndexedScreen* before, uint64_t start_ns, int scale,
                     std::vector<uint8_t>& out);

// Does such jobs as GifFrameStore's helpers do them, in screens of its own kept from one job
// to the next.
class FrameJobCoder {
 public:
  // Throws Failure for bytes that are not a job.
  CodedFrame code(const uint8_t* bytes, size_t n);

 private:
  pc98::IndexedScreen now_, before_;
  GifFrame spare_;
};

std::vector<uint8_t> coded_frame_bytes(const CodedFrame& frame);
// Throws Failure for bytes that are not a coded frame.
CodedFrame coded_frame_from_bytes(const uint8_t* bytes, size_t n);

}  // namespace kx98
