#pragma once
// Conventional memory the program can still allocate from DOS.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "machine/config.h"

namespace pc98 {

class ConventionalMemory {
 public:
  static constexpr uint32_t kParagraph = 16;

  void power_on(const Config& config);

  // DOS hands out whole paragraphs, first fit; 0 when no free run of them is large enough (or
  // for 0 bytes). Otherwise the segment of the new block, valid until it is released.
  uint16_t allocate(uint32_t bytes);
  uint8_t* block(uint16_t segment);  // nullptr for a segment that is not allocated
  bool release(uint16_t segment);    // false for a segment that is not allocated

  uint32_t free_bytes() const { return free_paragraphs_ * kParagraph; }
  size_t blocks_in_use() const { return blocks_.size(); }

 private:
  // Where the program's free memory starts; blocks are numbered upwards from here.
  static constexpr uint16_t kFirstSegment = 0x2000;

  uint32_t total_paragraphs_ = 0;
  uint32_t free_paragraphs_ = 0;
  std::map<uint16_t, std::vector<uint8_t>> blocks_;
};

}  // namespace pc98
