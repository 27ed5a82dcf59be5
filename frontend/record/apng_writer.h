#pragma once
// A recording as an animated PNG. libpng writes no APNG, so the animation's chunks are laid
// out here: acTL after the header, then for each frame an fcTL with its rectangle, delay,
// disposal and blending, and its data, the first frame's as IDAT (it is also the still image
// that a reader without APNG shows), the others' as fdAT.
//
// When the whole recording shows at most 256 colours (the screens rarely show more than a
// hundred), frames are 8-bit indices into one palette, and each frame is the smallest of a few
// ways to draw it: onto the screen before it or, when the frame before only flashed up, onto
// the one before that (that frame then disposed of to what it covered); over what it is drawn
// onto, its unchanged pixels transparent, or replacing it. Each is compressed by zlib and by
// libdeflate, the smaller kept, on two helper threads while the next frames are planned.
// Otherwise frames are 8-bit RGB rectangles that replace what they cover, made by libpng.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/record/frame_writer.h"

namespace kx98 {

struct ApngFrame {
  // What is left of the frame when the next one is drawn, and how it is drawn (PNG's codes).
  enum Dispose : uint8_t { kDisposeNone = 0, kDisposeBackground = 1, kDisposePrevious = 2 };
  enum Blend : uint8_t { kBlendSource = 0, kBlendOver = 1 };

  Rect rect;
  uint64_t delay_ms = 0;
  std::vector<uint8_t> data;  // the rectangle's zlib stream of filtered rows
  Dispose dispose = kDisposeNone;
  Blend blend = kBlendSource;
};

struct ApngAnimation {
  uint32_t width = pc98::Screen::kWidth, height = pc98::Screen::kHeight;
  uint32_t plays = 0;              // 0: forever
  std::vector<uint32_t> palette;   // 0x00RRGGBB; empty: the frames are RGB
  bool first_transparent = false;  // palette entry 0 is transparent (blended frames show through)
  std::vector<ApngFrame> frames;
  size_t max_chunk_data = 1 << 20;  // longer image data is split over several chunks
};

// The whole file. fcTL and fdAT chunks are numbered 0, 1, 2, ... in file order. A delay that
// does not fit the fcTL's 16 bits in 1/1000 s goes in 1/100, 1/10 or whole seconds.
std::vector<uint8_t> apng_file(const ApngAnimation& animation);

// PNG's CRC of a chunk's type and data.
uint32_t png_crc(const uint8_t* type_and_data, size_t n);

// The RGB image data of rectangle r of a screen, made by libpng. Throws Failure when libpng
// fails.
std::vector<uint8_t> png_image_data(const pc98::Screen& screen, const Rect& r);
// The same of w x h 8-bit RGB pixels, row after row.
std::vector<uint8_t> png_rgb_data(const uint8_t* rgb, size_t w, size_t h);
// The image data of w x h 8-bit palette indices, row after row: unfiltered, compressed by zlib
// and by libdeflate, the smaller kept.
std::vector<uint8_t> png_indexed_data(const uint8_t* indices, size_t w, size_t h);

class ApngWriter : public FrameWriter {
 public:
  static constexpr size_t kMaxPalette = 256;

  // scale: each pixel a scale x scale block.
  explicit ApngWriter(bool loop, int scale = 1) : plays_(loop ? 0 : 1), scale_(scale) {}

  uint64_t unit_ns() const override { return 1'000'000; }
  void add(const pc98::IndexedScreen& now, const pc98::IndexedScreen* before, const Rect& r,
           uint64_t start_ns) override;
  void finish(const FrameTimes& times, OutputFile& out) override;

 private:
  // A frame as taken: its pixels, as palette indices while the palette holds every colour so
  // far, else as RGB, compressed quickly until the end decides how the file stores them.
  struct Taken {
    Rect rect;
    bool indexed;
    std::vector<uint8_t> packed;
  };

  // An RGB frame's data as the file stores it, enlarged.
  std::vector<uint8_t> rgb_data(const Taken& t, const std::vector<uint8_t>& raw) const;
  // The frames as palette indices, each drawn the smallest way found, delays not yet set.
  std::vector<ApngFrame> indexed_frames(bool transparent);

  uint32_t plays_;
  int scale_;
  std::vector<Taken> taken_;
  std::vector<uint32_t> palette_;
  bool overflow_ = false;  // more than kMaxPalette colours: RGB from then on
};

}  // namespace kx98
