#include "frontend/record/gif/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace kx98 {
namespace {

struct Shape {
  int width, height;
  int run;  // longest run of one number
  double change;
};

// Every pixel of the frame is the rectangle's, whatever its width against the 32 and 64 pixels
// the work goes by; its colours are each the one colour of every number that means it, and a
// pixel changed where the colour of its number changed, whether the number did or the table.
TEST(TakeGifFrame, HoldsTheRectanglesColoursIndicesAndChanges) {
  const Shape shapes[] = {
      {1, 1, 1, 1.0},   {7, 3, 3, 0.5},  {8, 2, 20, 0.5},    {9, 5, 2, 0.3},      {63, 4, 9, 0.5},
      {64, 3, 70, 0.1}, {65, 7, 5, 0.9}, {608, 20, 40, 0.2}, {640, 400, 64, 0.5}, {17, 9, 1, 0.0}};
  std::mt19937 rng(7);
  pc98::IndexedScreen now, before;
  for (size_t k = 0; k < now.colours.size(); ++k) {
    now.colours[k] = 0x010101u * static_cast<uint32_t>(k % 20);  // four colours twice
    // Half the colours kept, a few of them under other numbers, the rest changed: a fade.
    before.colours[k] = k % 2 == 0 ? now.colours[(k + 4) % 24] : 0x020000u + now.colours[k];
  }
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    std::uniform_real_distribution<double> u(0, 1);
    for (size_t i = 0; i < now.indices.size();) {
      const auto n = static_cast<uint8_t>(rng() % 24);
      for (size_t k = rng() % static_cast<unsigned>(s.run) + 1; k > 0 && i < now.indices.size();
           --k, ++i)
        now.indices[i] = n;
    }
    for (size_t i = 0; i < now.indices.size(); ++i)
      before.indices[i] = u(rng) < s.change ? static_cast<uint8_t>(rng() % 24) : now.indices[i];
    // Near the top left, and in the bottom right corner, where the screen ends with the rows.
    for (const bool corner : {false, true})
      for (const bool first : {false, true}) {
        const int x0 = corner ? 640 - s.width : std::min(3, 640 - s.width);
        const int y0 = corner ? 400 - s.height : std::min(4, 400 - s.height);
        const Rect r{x0, y0, x0 + s.width - 1, y0 + s.height - 1};
        const GifFrame f = take_gif_frame(r, now, first ? nullptr : &before, 99);
        EXPECT_EQ(f.rect, r);
        EXPECT_EQ(f.start_ns, 99u);
        std::set<uint32_t> colours;
        for (int y = r.y0; y <= r.y1; ++y)
          for (int x = r.x0; x <= r.x1; ++x) colours.insert(now.at(x, y));
        EXPECT_EQ(f.colours, std::vector<uint32_t>(colours.begin(), colours.end()));
        ASSERT_EQ(f.pixels.size(), static_cast<size_t>(s.width) * s.height);
        size_t wrong_colour = 0, wrong_change = 0;
        for (int y = 0; y < s.height; ++y) {
          for (int x = 0; x < s.width; ++x) {
            const size_t i = static_cast<size_t>(y) * s.width + x;
            const uint32_t c = now.at(r.x0 + x, r.y0 + y);
            wrong_colour += f.colours[f.pixels[i]] != c;
            wrong_change += f.changed_at(i) != (first || c != before.at(r.x0 + x, r.y0 + y));
          }
        }
        EXPECT_EQ(wrong_colour, 0u);
        EXPECT_EQ(wrong_change, 0u);
      }
  }
}

}  // namespace
}  // namespace kx98
