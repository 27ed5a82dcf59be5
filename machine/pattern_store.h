#pragma once
// Registered patterns: copies of pictures with their transparency masks, numbered in order.
//
// The store stands for the pattern memory the kit allocates: a fixed 64 KB, and at most 128
// pattern numbers. A pattern of w bytes by h lines takes 5 * w * h bytes (four planes and the
// mask).
#include <array>
#include <cstdint>
#include <vector>

#include "machine/graphics.h"

namespace pc98 {

class PatternStore {
 public:
  static constexpr int kMaxPatterns = 128;
  static constexpr uint32_t kMemoryBytes = 65536;

  // Copies a picture of width_bytes x height lines (four planes of that size, plane 0 first)
  // and derives its mask once: a pixel is opaque where its colour differs from `transparent`.
  // Returns the next pattern number, or -1 when the picture is empty, or no number or memory
  // is left.
  int define(int width_bytes, int height, const uint8_t* planes, uint8_t transparent);

  // Draws pattern n with its top-left pixel at (x, y) onto a page. Placement is linear in page
  // memory: past the right edge on the next line, past line 399 on line 0. Nothing is drawn for
  // a number that was never registered (returns false).
  bool draw(Graphics::Page& page, int x, int y, int n) const;

  int count() const { return static_cast<int>(patterns_.size()); }
  uint32_t bytes_used() const { return used_; }
  void clear();

 private:
  struct Pattern {
    int width = 0, height = 0;  // bytes, lines
    std::vector<uint8_t> data;  // mask, then the four planes masked by it; line by line
    // For pictures up to 7 bytes wide: per line the mask and the four planes as 64-bit words,
    // the line's first byte in the top bits, so that a line is drawn with one shift per plane.
    std::vector<uint64_t> words;
  };
  static void draw_line_bytes(const Pattern& p, Graphics::Page& page, int line, int offset,
                              int shift);
  std::vector<Pattern> patterns_;
  uint32_t used_ = 0;
};

}  // namespace pc98
