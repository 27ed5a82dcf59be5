#include "host/indexed_image.h"

#include <algorithm>
#include <array>

namespace host {

namespace {

constexpr size_t kMaxColours = 256;
constexpr size_t kBlock = 8;

// Whether the block of pixels at p all have colour c: a test the compiler does in a few
// vector instructions, with no branch per pixel.
bool block_is(const uint32_t* p, uint32_t c) {
  uint32_t differ = 0;
  for (size_t k = 0; k < kBlock; ++k) differ |= p[k] ^ c;
  return differ == 0;
}

// The colours seen so far, in the order first seen.
class Colours {
 public:
  explicit Colours(std::vector<uint32_t>& palette) : palette_(palette) {}
  // c's index; false when c would be one too many.
  bool find_or_add(uint32_t c, uint8_t& index) {
    const auto at = std::find(palette_.begin(), palette_.end(), c);
    if (at == palette_.end()) {
      if (palette_.size() == kMaxColours) return false;
      palette_.push_back(c);
      index = static_cast<uint8_t>(palette_.size() - 1);
    } else {
      index = static_cast<uint8_t>(at - palette_.begin());
    }
    return true;
  }

 private:
  std::vector<uint32_t>& palette_;
};

}  // namespace

bool index_colours(std::span<const uint32_t> pixels, std::vector<uint8_t>& indices,
                   std::vector<uint32_t>& palette) {
  indices.resize(pixels.size());
  palette.clear();
  if (pixels.empty()) return true;
  Colours colours(palette);
  // A screen's colours come in long runs: a block of the last colour is filled at once, and
  // the table is searched only where the colour changes.
  uint32_t last = pixels[0];
  uint8_t last_index = 0;
  colours.find_or_add(last, last_index);
  const size_t n = pixels.size();
  size_t i = 0;
  while (i < n) {
    if (i + kBlock <= n && block_is(&pixels[i], last)) {
      std::fill_n(&indices[i], kBlock, last_index);
      i += kBlock;
      continue;
    }
    const size_t end = std::min(n, i + kBlock);
    for (; i < end; ++i) {
      if (pixels[i] != last) {
        if (!colours.find_or_add(pixels[i], last_index)) {
          indices.clear();
          palette.clear();
          return false;
        }
        last = pixels[i];
      }
      indices[i] = last_index;
    }
  }
  return true;
}

}  // namespace host
