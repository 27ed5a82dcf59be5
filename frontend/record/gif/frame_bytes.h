#pragma once
// A frame to compress, and its compression, as bytes: for a coder with memory of its own, such
// as the page's Web Workers, which share nothing with the module that records. The job holds
// the rectangle's rows of both screens and their tables, no more.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/record/gif/frame.h"
#include "frontend/record/gif/frame_encoder.h"
#include "frontend/record/gif/palette.h"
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

// What such a coder sends back of each frame, and what it is sent to store its frames
// against: lists of colours (each frame's CodedFrame::colours, the global table's). Reading
// throws Failure for bytes that are not such lists.
void append_colours(const std::vector<uint32_t>& colours, std::vector<uint8_t>& out);
std::vector<std::vector<uint32_t>> colour_lists_from_bytes(const uint8_t* bytes, size_t n);
// The global table of one list of its colours (as append_colours writes it).
GlobalPalette palette_from_bytes(const uint8_t* bytes, size_t n);

// Its frames stored against that table, one after another; reading throws Failure.
void append_encoded_frame(const EncodedFrame& frame, std::vector<uint8_t>& out);
std::vector<EncodedFrame> encoded_frames_from_bytes(const uint8_t* bytes, size_t n);

}  // namespace kx98
