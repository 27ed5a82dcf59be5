#include "frontend/record/gif/frame_encoder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kx98 {
namespace {

struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

int take(GifFileType* gif, GifByteType* data, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t k = std::min(static_cast<size_t>(n), r->bytes->size() - r->at);
  std::memcpy(data, r->bytes->data() + r->at, k);
  r->at += k;
  return static_cast<int>(k);
}

constexpr uint32_t kKeep = 0xFF000000;  // a pixel the frame leaves as it was

// What giflib shows of the frame's block: each pixel's colour, or kKeep.
std::vector<uint32_t> shown_by_giflib(const EncodedFrame& e, const GlobalPalette& palette) {
  const ColorMapObject* g = palette.map();
  std::vector<uint8_t> gif = {
      'G', 'I', 'F', '8', '9', 'a', 0x80, 0x02, 0x90, 0x01, uint8_t(0x80 | (g->BitsPerPixel - 1)),
      0,   0};
  for (int i = 0; i < g->ColorCount; ++i)
    gif.insert(gif.end(), {g->Colors[i].Red, g->Colors[i].Green, g->Colors[i].Blue});
  if (e.transparent >= 0)
    gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(e.transparent), 0});
  gif.insert(gif.end(), e.image.begin(), e.image.end());
  gif.push_back(';');
  Reader reader{&gif};
  int err = 0;
  GifFileType* in = DGifOpen(&reader, take, &err);
  EXPECT_NE(in, nullptr);
  if (in == nullptr) return {};
  std::vector<uint32_t> out;
  EXPECT_EQ(DGifSlurp(in), GIF_OK);
  if (in->ImageCount == 1) {
    const SavedImage& im = in->SavedImages[0];
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : in->SColorMap;
    for (int i = 0; i < im.ImageDesc.Width * im.ImageDesc.Height; ++i) {
      const int v = im.RasterBits[i];
      const GifColorType c = map->Colors[v];
      out.push_back(v == e.transparent ? kKeep : uint32_t(c.Red) << 16 | c.Green << 8 | c.Blue);
    }
  }
  DGifCloseFile(in, &err);
  return out;
}

// A frame of w x h pixels in `colours` colours (0x10 apart from `base`), in runs, each pixel
// changed with the given chance.
GifFrame frame(int w, int h, int colours, uint32_t base, double changed, unsigned seed) {
  std::mt19937 rng(seed);
  GifFrame f;
  f.rect = Rect{10, 20, 10 + w - 1, 20 + h - 1};
  const size_t n = static_cast<size_t>(w) * h;
  std::uniform_real_distribution<double> u(0, 1);
  while (f.pixels.size() < n)
    f.pixels.resize(std::min(n, f.pixels.size() + rng() % 24 + 1),
                    uint8_t(rng() % static_cast<unsigned>(colours)));
  f.changed.assign((n + 63) / 64, 0);
  for (size_t i = 0; i < n; ++i)
    if (u(rng) < changed || i == n / 2) f.set_changed(i);
  // Only the colours the pixels use, ascending.
  std::vector<uint8_t> used(static_cast<size_t>(colours), 0);
  for (uint8_t p : f.pixels) used[p] = 1;
  std::vector<uint8_t> index(static_cast<size_t>(colours));
  for (int c = 0; c < colours; ++c) {
    if (!used[c]) continue;
    index[c] = uint8_t(f.colours.size());
    f.colours.push_back(base + 0x10 * static_cast<uint32_t>(c));
  }
  for (uint8_t& p : f.pixels) p = index[p];
  return f;
}

struct FrameCase {
  const char* name;
  GifFrame frame;
  bool global;  // the global table holds the frame's colours
};

std::vector<FrameCase> frame_cases() {
  return {
      {"few_changed_global", frame(200, 100, 12, 0x100000, 0.05, 1), true},
      {"most_changed_global", frame(200, 100, 14, 0x100000, 0.95, 2), true},
      {"few_colours_global", frame(200, 100, 3, 0x100000, 0.5, 9), true},
      {"all_changed_global", frame(64, 64, 12, 0x100000, 1.0, 3), true},
      {"few_changed_local", frame(200, 100, 20, 0x200000, 0.05, 4), false},
      {"half_changed_local", frame(200, 100, 20, 0x200000, 0.5, 5), false},
      {"all_changed_local", frame(640, 400, 40, 0x200000, 1.0, 6), false},
      {"one_pixel", frame(1, 1, 1, 0x100000, 1.0, 7), true},
      {"one_colour_changed_in_part", frame(300, 10, 1, 0x200000, 0.3, 8), false},
  };
}

// The global table of a recording: 16 colours from 0x100000 up.
GlobalPalette global_palette() {
  GifFrame f;
  for (uint32_t c = 0; c < 16; ++c) f.colours.push_back(0x100000 + 0x10 * c);
  return GlobalPalette(std::vector<GifFrame>(3, f));
}

TEST(FrameEncoder, ChangedPixelsShowTheirColourAndTheOthersStayOrShowTheirs) {
  const GlobalPalette palette = global_palette();
  for (const FrameCase& c : frame_cases()) {
    SCOPED_TRACE(c.name);
    const EncodedFrame e = encode_frame(c.frame, palette);
    const std::vector<uint32_t> shown = shown_by_giflib(e, palette);
    ASSERT_EQ(shown.size(), c.frame.pixels.size());
    size_t wrong = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      const uint32_t colour = c.frame.colours[c.frame.pixels[i]];
      wrong += shown[i] != colour && (c.frame.changed_at(i) || shown[i] != kKeep);
    }
    EXPECT_EQ(wrong, 0u);
    // The rectangle goes where it was taken.
    EXPECT_EQ(e.image[1] | e.image[2] << 8, c.frame.rect.x0);
    EXPECT_EQ(e.image[3] | e.image[4] << 8, c.frame.rect.y0);
    // Every pixel in its colour from the global table when that saves a table as big.
    if (c.global && e.transparent < 0 && c.frame.colours.size() > 8) {
      EXPECT_EQ(e.image[9] & 0x80, 0);
    }
  }
}

// The recorder hands frames over with their colours as they first appear: the same frame with
// its colours in another order shows the same and takes as many bytes.
TEST(FrameEncoder, TheOrderOfTheColoursChangesNeitherWhatShowsNorTheSize) {
  const GlobalPalette palette = global_palette();
  for (const FrameCase& c : frame_cases()) {
    SCOPED_TRACE(c.name);
    GifFrame reordered = c.frame;
    std::reverse(reordered.colours.begin(), reordered.colours.end());
    const auto last = static_cast<uint8_t>(c.frame.colours.size() - 1);
    for (uint8_t& p : reordered.pixels) p = static_cast<uint8_t>(last - p);
    const EncodedFrame a = encode_frame(c.frame, palette), b = encode_frame(reordered, palette);
    EXPECT_EQ(shown_by_giflib(a, palette), shown_by_giflib(b, palette));
    EXPECT_EQ(a.image.size(), b.image.size());
  }
}

// The frame's two ways as giflib stores them with tables of the frame's own.
size_t giflib_size(const GifFrame& f, bool transparent) {
  std::vector<uint32_t> table = f.colours;
  std::vector<uint8_t> raster = f.pixels;
  if (transparent) {
    std::vector<uint32_t> shown;
    for (size_t i = 0; i < f.pixels.size(); ++i)
      if (f.changed_at(i)) shown.push_back(f.colours[f.pixels[i]]);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    for (size_t i = 0; i < raster.size(); ++i)
      raster[i] = f.changed_at(i) ? index_of(shown, f.colours[f.pixels[i]]) : uint8_t(shown.size());
    table = shown;
    table.push_back(0);
  }
  const ColourMap map = make_colour_map(table);
  std::vector<uint8_t> bytes;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &bytes,
      [](GifFileType* g, const GifByteType* d, int n) {
        auto* b = static_cast<std::vector<uint8_t>*>(g->UserData);
        b->insert(b->end(), d, d + n);
        return n;
      },
      &err);
  EGifPutScreenDesc(gif, 640, 400, 8, 0, nullptr);
  const size_t header = bytes.size();
  EGifPutImageDesc(gif, f.rect.x0, f.rect.y0, f.rect.width(), f.rect.height(), false, map.get());
  EGifPutLine(gif, raster.data(), static_cast<int>(raster.size()));
  EGifCloseFile(gif, &err);
  return bytes.size() - header - 1;  // without the trailer
}

// A frame whose upper half is left as it was in a pattern of colours, and whose lower half is
// drawn in runs with some pixels in them left as they were.
GifFrame kept_pattern_over_drawn_runs() {
  GifFrame f = frame(200, 100, 12, 0x200000, 1.0, 11);
  std::mt19937 rng(12);
  f.changed.assign((f.pixels.size() + 63) / 64, 0);
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    if (i < f.pixels.size() / 2) {
      f.pixels[i] = static_cast<uint8_t>(i % 7 * 3 % f.colours.size());
    } else if (rng() % 3 != 0) {
      f.set_changed(i);
    }
  }
  return f;
}

TEST(FrameEncoder, KeptPixelsOfAShownColourTakeWhicheverWayIsShorter) {
  const GlobalPalette palette = global_palette();
  const GifFrame f = kept_pattern_over_drawn_runs();
  const EncodedFrame e = encode_frame(f, palette);
  EXPECT_GE(e.transparent, 0);
  EXPECT_LT(e.image.size(), std::min(giflib_size(f, false), giflib_size(f, true)));
  const std::vector<uint32_t> shown = shown_by_giflib(e, palette);
  ASSERT_EQ(shown.size(), f.pixels.size());
  size_t wrong = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const uint32_t colour = f.colours[f.pixels[i]];
    wrong += shown[i] != colour && (f.changed_at(i) || shown[i] != kKeep);
  }
  EXPECT_EQ(wrong, 0u);
}

// No bigger than the smaller of giflib's two ways: every pixel in its colour, or every pixel
// left as it was transparent.
TEST(FrameEncoder, StoresNoMoreThanTheSmallerOfTheTwoWays) {
  const GlobalPalette palette = global_palette();
  for (const FrameCase& c : frame_cases()) {
    if (c.global) continue;
    SCOPED_TRACE(c.name);
    const EncodedFrame e = encode_frame(c.frame, palette);
    const size_t opaque = giflib_size(c.frame, false);
    bool all = true;
    for (size_t i = 0; i < c.frame.pixels.size(); ++i) all &= c.frame.changed_at(i);
    const size_t best = all ? opaque : std::min(opaque, giflib_size(c.frame, true));
    EXPECT_LE(e.image.size(), best);
    if (all) {
      EXPECT_LT(e.transparent, 0);
    }
  }
}

}  // namespace
}  // namespace kx98
