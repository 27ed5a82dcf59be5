#pragma once
// The colour tables of a recording's GIF: the global table most frames draw from, and the
// arithmetic every table shares.
#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/record/gif/frame.h"

namespace kx98 {

// The entries a GIF table needs for that many colours: a power of two, at least 2.
int table_size(size_t colours);

// The index a colour has in an ascending list; the list holds it.
uint8_t index_of(const std::vector<uint32_t>& sorted, uint32_t colour);

struct ColourMapDeleter {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using ColourMap = std::unique_ptr<ColorMapObject, ColourMapDeleter>;

// giflib's table of the colours (0x00RRGGBB), padded to its table size.
ColourMap make_colour_map(const std::vector<uint32_t>& colours);

// The global table: the 16 colours most frames use (more frames first, then the lower
// colour), ascending. A frame whose colours are all there and would need a table at least as
// big of its own saves that table.
class GlobalPalette {
 public:
  static constexpr size_t kColours = 16;

  explicit GlobalPalette(const std::vector<GifFrame>& frames);
  // From each frame's colours.
  explicit GlobalPalette(const std::vector<const std::vector<uint32_t>*>& frame_colours);

  const std::vector<uint32_t>& colours() const { return colours_; }
  const ColorMapObject* map() const { return map_.get(); }
  // Whether frames showing these colours (and `extra` entries more) store them in the global
  // table rather than in one of their own.
  bool pays_for(const std::vector<uint32_t>& colours, size_t extra = 0) const;
  uint8_t index(uint32_t colour) const { return index_of(colours_, colour); }
  int size() const { return size_; }

 private:
  std::vector<uint32_t> colours_;
  ColourMap map_;
  int size_ = 0;
};

}  // namespace kx98
