/*
 * Keeps allocated blocks in a map ordered by segment, so allocate can walk the gaps from low to
 * high. free_paragraphs_ counts all free space, which may be split over several gaps.
 */
#include "machine/conventional_memory.h"

#include <algorithm>

namespace pc98 {

void ConventionalMemory::power_on(const Config& config) {
  blocks_.clear();
  // Segments are 16 bits: the free area cannot reach past FFFF:0.
  total_paragraphs_ = std::min<uint32_t>(config.conventional_free_kb * (1024 / kParagraph),
                                         0x10000u - kFirstSegment);
  free_paragraphs_ = total_paragraphs_;
}

uint16_t ConventionalMemory::allocate(uint32_t bytes) {
  // Rounds up without adding to bytes first, which could overflow for sizes near 4 GB.
  const uint32_t paragraphs = bytes / kParagraph + (bytes % kParagraph != 0 ? 1 : 0);
  if (paragraphs == 0 || paragraphs > free_paragraphs_) return 0;
  uint32_t start = kFirstSegment;
  const uint32_t end = kFirstSegment + total_paragraphs_;
  for (const auto& [segment, data] : blocks_) {
    // start is the end of the previous block, so the difference is the gap before this one.
    if (segment - start >= paragraphs) break;
    start = segment + static_cast<uint32_t>(data.size() / kParagraph);
  }
  // The last gap runs from the final block to the end.
  if (end - start < paragraphs) return 0;
  const auto segment = static_cast<uint16_t>(start);
  blocks_.emplace(segment, std::vector<uint8_t>(size_t{paragraphs} * kParagraph, 0));
  free_paragraphs_ -= paragraphs;
  return segment;
}

uint8_t* ConventionalMemory::block(uint16_t segment) {
  auto it = blocks_.find(segment);
  return it == blocks_.end() ? nullptr : it->second.data();
}

bool ConventionalMemory::release(uint16_t segment) {
  auto it = blocks_.find(segment);
  if (it == blocks_.end()) return false;
  free_paragraphs_ += static_cast<uint32_t>(it->second.size() / kParagraph);
  blocks_.erase(it);
  return true;
}

}  // namespace pc98
