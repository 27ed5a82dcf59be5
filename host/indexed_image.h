#pragma once
// Pictures as indices into a table of the colours they show, as a palette PNG holds them: a
// screen of few colours is then a byte (or less) a pixel rather than three.
#include <cstdint>
#include <span>
#include <vector>

namespace host {

struct IndexedImage {
  std::span<const uint8_t> indices;   // one a pixel, row after row
  std::span<const uint32_t> palette;  // 0x00RRGGBB, at most 256
  int width = 0, height = 0;
  // When not empty, a pixel's index i is its palette entry map[i]: a picture held as numbers of
  // its own (a screen's colour numbers) goes into a palette of the colours it shows, each once,
  // with no copy of its pixels renumbered. Every index is below the size of the map, if there is
  // one, and every entry (or index, without one) below the palette's.
  std::span<const uint8_t> map = {};
};

// The colours the pixels (0x00RRGGBB) show, in the order first seen, and each pixel's index
// among them. False, with both left empty, when they show more than 256 colours.
bool index_colours(std::span<const uint32_t> pixels, std::vector<uint8_t>& indices,
                   std::vector<uint32_t>& palette);

}  // namespace host
