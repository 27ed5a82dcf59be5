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
  int run;  // longest run of one colour
  double change;
};

// Every pixel of the frame is the rectangle's, whatever its width against the eight and 64
// pixels the work goes by.
TEST(TakeGifFrame, HoldsTheRectanglesColoursIndicesAndChanges) {
  const Shape shapes[] = {
      {1, 1, 1, 1.0},   {7, 3, 3, 0.5},  {8, 2, 20, 0.5},    {9, 5, 2, 0.3},      {63, 4, 9, 0.5},
      {64, 3, 70, 0.1}, {65, 7, 5, 0.9}, {608, 20, 40, 0.2}, {640, 400, 64, 0.5}, {17, 9, 1, 0.0}};
  std::mt19937 rng(7);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    const size_t stride = static_cast<size_t>(s.width) + 5;  // rows inside a wider screen
    std::vector<uint32_t> now(stride * static_cast<size_t>(s.height)), before(now.size());
    std::uniform_real_distribution<double> u(0, 1);
    for (size_t i = 0; i < now.size();) {
      const uint32_t c = 0x010101u * (rng() % 23);
      for (size_t k = rng() % static_cast<unsigned>(s.run) + 1; k > 0 && i < now.size(); --k, ++i)
        now[i] = c;
    }
    for (size_t i = 0; i < now.size(); ++i) before[i] = u(rng) < s.change ? now[i] ^ 1 : now[i];
    const Rect r{3, 4, 3 + s.width - 1, 4 + s.height - 1};
    for (const bool first : {false, true}) {
      const GifFrame f = take_gif_frame(r, now.data(), first ? nullptr : before.data(), stride, 99);
      EXPECT_EQ(f.rect, r);
      EXPECT_EQ(f.start_ns, 99u);
      std::set<uint32_t> colours;
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) colours.insert(now[y * stride + x]);
      EXPECT_EQ(f.colours, std::vector<uint32_t>(colours.begin(), colours.end()));
      ASSERT_EQ(f.pixels.size(), static_cast<size_t>(s.width) * s.height);
      size_t wrong_colour = 0, wrong_change = 0;
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          const size_t i = static_cast<size_t>(y) * s.width + x, at = y * stride + x;
          wrong_colour += f.colours[f.pixels[i]] != now[at];
          wrong_change += f.changed_at(i) != (first || now[at] != before[at]);
        }
      }
      EXPECT_EQ(wrong_colour, 0u);
      EXPECT_EQ(wrong_change, 0u);
    }
  }
}

}  // namespace
}  // namespace kx98
