#include "host/png_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "host/indexed_image.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kx98_png_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<fs::path> entries() const {
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename());
    return v;
  }
  fs::path dir_;
};

constexpr int kWidth = 640, kHeight = 400;

// A picture whose every pixel differs from its neighbours in each channel.
struct Sample {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight);
  Sample() {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        pixels[static_cast<size_t>(y) * kWidth + x] =
            static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF));
  }
  operator RgbImage() const { return RgbImage{pixels, kWidth, kHeight}; }
};

Sample sample_screen() {
  return Sample{};
}

TEST_F(PngWriterTest, RoundTripsThroughLibpng) {
  const Sample screen = sample_screen();
  const std::string path = (dir_ / "shot.png").string();
  std::string error;
  ASSERT_TRUE(write_png(screen, path, &error)) << error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 400u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  for (size_t i = 0; i < screen.pixels.size(); ++i) {
    const uint32_t got =
        static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
    ASSERT_EQ(got, screen.pixels[i]) << "pixel " << i;
  }
  // Nothing but the file itself is left in the directory.
  EXPECT_EQ(entries(), std::vector<fs::path>{"shot.png"});
}

TEST_F(PngWriterTest, ReplacesAnExistingFile) {
  const std::string path = (dir_ / "shot.png").string();
  std::ofstream(path) << "old";
  std::string error;
  ASSERT_TRUE(write_png(sample_screen(), path, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  EXPECT_EQ(png_sig_cmp(reinterpret_cast<png_const_bytep>(sig), 0, 8), 0);
}

TEST_F(PngWriterTest, UnwritablePathFailsAndLeavesNothing) {
  const fs::path plain = dir_ / "plain";
  std::ofstream(plain) << "keep";
  const fs::path existing_dir = dir_ / "adir";
  fs::create_directories(existing_dir);
  for (const fs::path& target : {dir_ / "missing" / "shot.png", plain / "shot.png", existing_dir}) {
    std::string error;
    EXPECT_FALSE(write_png(sample_screen(), target.string(), &error)) << target;
    EXPECT_NE(error.find(target.string()), std::string::npos) << error;
    auto names = entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{"adir", "plain"})) << target;
  }
  EXPECT_TRUE(fs::is_empty(existing_dir));
  std::ifstream in(plain);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
}

TEST_F(PngWriterTest, RefusesPixelsThatDoNotMakeTheSize) {
  Sample screen;
  screen.pixels.resize(10);
  std::string error;
  EXPECT_FALSE(write_png(screen, (dir_ / "shot.png").string(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(entries().empty());
}

// What libpng reads back from a PNG file: its pixels as 0x00RRGGBB, and from its header the
// bit depth and colour type.
struct Decoded {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0, bit_depth = 0, colour_type = -1;
};

Decoded decode(const std::string& path) {
  Decoded d;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() < 33) return d;
  d.bit_depth = bytes[24];  // IHDR is the first chunk: its data starts at byte 16
  d.colour_type = bytes[25];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return d;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    d.pixels.push_back(static_cast<uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
  return d;
}

TEST(IndexColours, NumbersTheColoursAsFirstSeen) {
  struct Case {
    std::vector<uint32_t> pixels, palette;
    std::vector<uint8_t> indices;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{0x123456}, {0x123456}, {0}},
      {{0xFF0000, 0xFF0000, 0x00FF00, 0xFF0000, 0x000000},
       {0xFF0000, 0x00FF00, 0x000000},
       {0, 0, 1, 0, 2}},
      // Runs longer than a block, and a change on a block's last pixel.
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 7, 7, 5},
       {5, 7},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> indices{9};
    std::vector<uint32_t> palette{9};
    EXPECT_TRUE(index_colours(c.pixels, indices, palette));
    EXPECT_EQ(palette, c.palette);
    EXPECT_EQ(indices, c.indices);
  }
}

TEST(IndexColours, RefusesMoreThan256Colours) {
  std::vector<uint32_t> pixels(300);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i % 257);
  std::vector<uint8_t> indices;
  std::vector<uint32_t> palette;
  EXPECT_FALSE(index_colours(pixels, indices, palette));
  EXPECT_TRUE(indices.empty());
  EXPECT_TRUE(palette.empty());
  pixels.resize(256);  // 0 … 255: exactly as many as a palette holds
  EXPECT_TRUE(index_colours(pixels, indices, palette));
  EXPECT_EQ(palette.size(), 256u);
}

// Every palette size through each bit depth's edges, on widths that end inside a byte.
TEST_F(PngWriterTest, PalettePicturesRoundTripAtTheFewestBits) {
  struct Case {
    size_t colours;
    int depth;
  };
  const Case cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {256, 8}};
  for (const Case& c : cases) {
    for (const int width : {1, 7, 13, 640}) {
      const int height = 5;
      std::vector<uint32_t> palette(c.colours);
      for (size_t k = 0; k < c.colours; ++k)
        palette[k] = static_cast<uint32_t>((0x010203 * k ^ 0x00A05F) & 0xFFFFFF);
      std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
      for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint8_t>((i * 7 + i / 3) % c.colours);
      const std::string path = (dir_ / "shot.png").string();
      std::string error;
      ASSERT_TRUE(write_png(IndexedImage{indices, palette, width, height}, path, &error)) << error;
      const Decoded d = decode(path);
      SCOPED_TRACE(std::to_string(c.colours) + " colours, width " + std::to_string(width));
      EXPECT_EQ(d.bit_depth, c.depth);
      EXPECT_EQ(d.colour_type, 3);  // palette
      ASSERT_EQ(d.width, width);
      ASSERT_EQ(d.height, height);
      for (size_t i = 0; i < indices.size(); ++i)
        ASSERT_EQ(d.pixels[i], palette[indices[i]]) << "pixel " << i;
    }
  }
  EXPECT_EQ(entries(), std::vector<fs::path>{"shot.png"});
}

// Pixels held as numbers of their own (a screen's 24 colour numbers) go through the map into
// a palette of the colours shown, each once: the depth is the palette's, not the numbers'.
TEST_F(PngWriterTest, MappedIndicesGoIntoThePaletteTheMapNames) {
  const int width = 13, height = 3;
  std::vector<uint8_t> numbers(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<uint8_t>((i * 5) % 24);
  std::vector<uint8_t> map(24);
  for (size_t k = 0; k < map.size(); ++k) map[k] = static_cast<uint8_t>(k % 3);
  const std::vector<uint32_t> palette{0x102030, 0xFFFFFF, 0x00A000};
  const std::string path = (dir_ / "shot.png").string();
  std::string error;
  ASSERT_TRUE(write_png(IndexedImage{numbers, palette, width, height, map}, path, &error)) << error;
  const Decoded d = decode(path);
  EXPECT_EQ(d.bit_depth, 2);
  EXPECT_EQ(d.colour_type, 3);
  ASSERT_EQ(d.pixels.size(), numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i)
    ASSERT_EQ(d.pixels[i], palette[map[numbers[i]]]) << "pixel " << i;
}

TEST_F(PngWriterTest, RefusesIndicesThePaletteDoesNotHold) {
  const std::vector<uint8_t> indices{0, 1, 2, 3};
  const std::vector<uint32_t> three{1, 2, 3}, none{}, too_many(257);
  const std::vector<uint8_t> short_map{0, 1, 2}, far_map{0, 1, 2, 3};
  const IndexedImage bad[] = {
      {indices, three, 2, 2},                     // index 3 has no colour
      {indices, none, 2, 2},                      // no palette
      {indices, too_many, 2, 2},                  // more colours than a PNG palette holds
      {indices, std::vector<uint32_t>(4), 3, 2},  // not width x height
      {indices, three, 2, 2, short_map},          // index 3 is not in the map
      {indices, three, 2, 2, far_map},            // the map names entry 3, which has no colour
  };
  for (const IndexedImage& picture : bad) {
    std::string error;
    EXPECT_FALSE(write_png(picture, (dir_ / "shot.png").string(), &error));
    EXPECT_NE(error.find("shot.png"), std::string::npos) << error;
  }
  EXPECT_TRUE(entries().empty());
}

// A write that fails says why in the system's words, not libpng's, whether the PNG goes through
// the safe output or into a stream the caller opened.
TEST_F(PngWriterTest, AFailingWriteGivesTheSystemsReason) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::string error;
  EXPECT_FALSE(write_png(sample_screen(), "/dev/full", &error));
  EXPECT_EQ(error, "cannot write /dev/full: No space left on device");

  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  error.clear();
  EXPECT_FALSE(write_png(sample_screen(), full, "shot.png", &error));
  EXPECT_EQ(error, "cannot write shot.png: No space left on device");
  const std::vector<uint8_t> indices(16, 1);
  const std::vector<uint32_t> palette{0, 0xFFFFFF};
  error.clear();
  EXPECT_FALSE(write_png(IndexedImage{indices, palette, 4, 4}, full, "shot.png", &error));
  EXPECT_EQ(error, "cannot write shot.png: No space left on device");
  error.clear();
  EXPECT_FALSE(write_png(IndexedImage{indices, palette, 4, 4}, "/dev/full", &error));
  EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  std::fclose(full);
}

// A device is written into: the PNG reaches whatever reads the pipe, and the pipe stays.
TEST_F(PngWriterTest, WritesIntoANamedPipe) {
  const std::string path = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The pipe holds less than a PNG: a second thread reads while the first writes.
  std::string got;
  std::thread drain([&] {
    pollfd p{reader, POLLIN, 0};
    char buf[4096];
    for (;;) {
      ::poll(&p, 1, -1);
      const ssize_t n = ::read(reader, buf, sizeof buf);
      if (n == 0) break;  // the writer closed
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
  });
  std::string error;
  EXPECT_TRUE(write_png(sample_screen(), path, &error)) << error;
  drain.join();
  ::close(reader);
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(png_sig_cmp(reinterpret_cast<png_const_bytep>(got.data()), 0, 8), 0);
  EXPECT_TRUE(fs::is_fifo(path));
  EXPECT_EQ(entries(), std::vector<fs::path>{"pipe"});
}

}  // namespace
}  // namespace host
