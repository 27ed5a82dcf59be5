/*
 * Builds GIF colour tables and picks the global one: colours are counted across frames, the most
 * used kept and put in ascending order, which the binary searches for membership and index rely
 * on.
 */
#include "frontend/record/gif/palette.h"

#include <algorithm>
#include <map>
#include <utility>

namespace kx98 {

int table_size(size_t colours) {
  int n = 2;  // GIF tables hold a power of two of at least 2 entries
  while (static_cast<size_t>(n) < colours) n *= 2;
  return n;
}

// A colour missing from the list would still yield the position where it would be inserted, so
// membership must be settled first, as pays_for does.
uint8_t index_of(const std::vector<uint32_t>& sorted, uint32_t colour) {
  return static_cast<uint8_t>(std::lower_bound(sorted.begin(), sorted.end(), colour) -
                              sorted.begin());
}

ColourMap make_colour_map(const std::vector<uint32_t>& colours) {
  // Entries start zeroed, so the padding is black: 5 colours make 8 entries, the last three 0,0,0.
  std::vector<GifColorType> entries(static_cast<size_t>(table_size(colours.size())));
  for (size_t i = 0; i < colours.size(); ++i) {
    entries[i].Red = static_cast<GifByteType>(colours[i] >> 16);
    entries[i].Green = static_cast<GifByteType>(colours[i] >> 8);
    entries[i].Blue = static_cast<GifByteType>(colours[i]);
  }
  return ColourMap(GifMakeMapObject(static_cast<int>(entries.size()), entries.data()));
}

namespace {

std::vector<const std::vector<uint32_t>*> colours_of(const std::vector<GifFrame>& frames) {
  std::vector<const std::vector<uint32_t>*> out;
  for (const GifFrame& fr : frames) out.push_back(&fr.colours);
  return out;
}

}  // namespace

GlobalPalette::GlobalPalette(const std::vector<GifFrame>& frames)
    : GlobalPalette(colours_of(frames)) {}

GlobalPalette::GlobalPalette(const std::vector<const std::vector<uint32_t>*>& frame_colours) {
  // Each count is a number of frames only while no frame lists a colour twice.
  std::map<uint32_t, size_t> uses;
  for (const std::vector<uint32_t>* colours : frame_colours)
    for (uint32_t c : *colours) ++uses[c];
  std::vector<std::pair<size_t, uint32_t>> by_use;
  for (const auto& [c, count] : uses) by_use.emplace_back(count, c);
  std::sort(by_use.begin(), by_use.end(), [](const auto& a, const auto& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  });
  for (const auto& [count, c] : by_use) {
    if (colours_.size() == kColours) break;
    colours_.push_back(c);
  }
  // Back from order of use to colour order, which index and pays_for search by.
  std::sort(colours_.begin(), colours_.end());
  map_ = make_colour_map(colours_);
  size_ = table_size(colours_.size());
}

bool GlobalPalette::pays_for(const std::vector<uint32_t>& colours, size_t extra) const {
  const bool held = std::all_of(colours.begin(), colours.end(), [&](uint32_t c) {
    return std::binary_search(colours_.begin(), colours_.end(), c);
  });
  // With 16 global entries, 9 held colours pass (own table 16), while 5 do not (own table 8).
  return held && size_ <= table_size(colours.size() + extra);
}

}  // namespace kx98
