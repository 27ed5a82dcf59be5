#pragma once
// Each frame of a recording as a GIF image block: every pixel in its colour, or the unchanged
// ones transparent, whichever is smaller, from the global table when that pays, else from a
// table of the frame's own.
//
// A frame is compressed as soon as it is taken (code_frame), with indices into its own
// colours; once the recording's global table is known, finish_frame renames the indices and
// picks the smaller way by size, exactly, without compressing again.
#include <cstdint>
#include <optional>
#include <vector>

#include "frontend/record/gif/frame.h"
#include "frontend/record/gif/lzw.h"
#include "frontend/record/gif/palette.h"

namespace kx98 {

struct EncodedFrame {
  // Image descriptor, local table and compressed pixels, as the GIF holds them.
  std::vector<uint8_t> image;
  int transparent = -1;  // the index that keeps the pixel shown before; -1: none
};

// A frame compressed both ways, before the global table is known.
struct CodedFrame {
  Rect rect;
  std::vector<uint32_t> colours;  // every colour of the rectangle, in the frame's order
  // Each pixel as its index into colours; not complete() where it was given up, the
  // transparent way being smaller whatever the tables.
  LzwCodes opaque;
  // The colours the changed pixels show, in that order; the transparent way stores the changed
  // pixels as indices into them and the others as shown.size(), or, where that compresses
  // better, as their own colour when it is one of them. None when all changed, or when it
  // was given up, the opaque way being at least as small whatever the tables.
  std::vector<uint32_t> shown;
  std::optional<LzwCodes> transparent;
};

CodedFrame code_frame(const GifFrame& frame);

// The frame's image block against the global table.
EncodedFrame finish_frame(const CodedFrame& frame, const GlobalPalette& palette);

inline EncodedFrame encode_frame(const GifFrame& frame, const GlobalPalette& palette) {
  return finish_frame(code_frame(frame), palette);
}

}  // namespace kx98
