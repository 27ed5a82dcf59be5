/*
 * Builds a screenshot's file name from machine time and writes the screen's pixels under it, as a
 * palette PNG when the colours can be indexed and as RGB otherwise.
 */
#include "frontend/player/screenshot_name.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "host/indexed_image.h"
#include "host/png_writer.h"

namespace kx98 {

std::string screenshot_name(uint64_t t_ns) {
  // 1 ns gives 1 ms, while exactly 1'000'000 ns stays 1 ms.
  const uint64_t ms = (t_ns + 999'999) / 1'000'000;
  char name[48];
  std::snprintf(name, sizeof name, "kx98-%05" PRIu64 ".%03" PRIu64 "s.png", ms / 1000, ms % 1000);
  return name;
}

bool save_screenshot(const pc98::Screen& screen, uint64_t t_ns, const std::string& dir,
                     std::string* path, std::string* error) {
  *path = dir;
  // An empty dir stays empty, so the file lands in the current directory and not in the root.
  if (!path->empty() && path->back() != '/') *path += '/';
  *path += screenshot_name(t_ns);
  constexpr int kW = pc98::Screen::kWidth, kH = pc98::Screen::kHeight;
  std::vector<uint8_t> indices;
  std::vector<uint32_t> palette;
  if (host::index_colours(screen.pixels, indices, palette))
    return host::write_png(host::IndexedImage{indices, palette, kW, kH}, *path, error);
  return host::write_png(host::RgbImage{screen.pixels, kW, kH}, *path, error);
}

}  // namespace kx98
