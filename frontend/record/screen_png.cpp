#include "frontend/record/screen_png.h"

#include <span>

#include "frontend/record/enlarge.h"
#include "host/png_writer.h"

namespace kx98 {

namespace {

// The pixels as they go into the PNG: in, or enlarged into big.
template <typename Pixel>
std::span<const Pixel> scaled(const std::vector<Pixel>& in, int scale, std::vector<Pixel>& big) {
  const auto n = static_cast<size_t>(scale);
  if (n <= 1) return in;
  big.resize(in.size() * n * n);
  enlarge(in.data(), pc98::Screen::kWidth, pc98::Screen::kHeight, pc98::Screen::kWidth, n,
          big.data());
  return big;
}

}  // namespace

bool ScreenPng::write(const pc98::Screen& screen, int scale, std::FILE* out,
                      const std::string& name, std::string* error) {
  const int width = pc98::Screen::kWidth * scale, height = pc98::Screen::kHeight * scale;
  // Enlarged as indices, a quarter of the bytes of its pixels.
  if (host::index_colours(screen.pixels, indices_, palette_)) {
    return host::write_png(
        host::IndexedImage{scaled(indices_, scale, big_indices_), palette_, width, height}, out,
        name, error);
  }
  return host::write_png(host::RgbImage{scaled(screen.pixels, scale, big_pixels_), width, height},
                         out, name, error);
}

}  // namespace kx98
