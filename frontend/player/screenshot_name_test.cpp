/*
 * Checks the names given to screenshots and the files written under them. The file tests share a
 * fixture with a temporary directory: they save a made-up screen there and read the PNG back
 * through libpng, so that pixels and palette use are judged from the file itself.
 */
#include "frontend/player/screenshot_name.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace kx98 {
namespace {

namespace fs = std::filesystem;

TEST(ScreenshotName, RoundsUpToTheMillisecond) {
  // The last case rounds up to 100'000'000 ms, that is 100000 s: five digits are only the least
  // width, and the name grows.
  const struct {
    uint64_t t_ns;
    const char* name;
  } cases[] = {{0, "kx98-00000.000s.png"},
               {1, "kx98-00000.001s.png"},
               {1'000'000, "kx98-00000.001s.png"},
               {3'200'000'001, "kx98-00003.201s.png"},
               {99'999'999'999'999, "kx98-100000.000s.png"}};
  for (const auto& c : cases) EXPECT_EQ(screenshot_name(c.t_ns), c.name) << c.t_ns;
}

class SaveScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory,
    // which TearDown deletes whole.
    dir_ = fs::temp_directory_path() / ("kx98_screenshot_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// What a viewer sees of the file: 0x00RRGGBB a pixel, and whether it was a palette PNG.
std::vector<uint32_t> decoded(const std::string& path, bool* palette) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  *palette = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  // Asks libpng for three bytes a pixel whatever the file holds. This overwrites the file's own
  // format, so the colour map flag has to be read before it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  std::vector<uint32_t> out(rgb.size() / 3);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
  return out;
}

TEST_F(SaveScreenshot, WritesTheScreenUnderItsTimeAsAPalettePng) {
  pc98::Screen screen;
  // Three colours, which fit a palette: pixel 7 is red, pixel 8 green, pixel 330 black.
  for (size_t i = 0; i < screen.pixels.size(); ++i)
    screen.pixels[i] = (i % 7 == 0) ? 0xFF0000u : (i % 640 < 320 ? 0x00AA55u : 0x000000u);
  std::string path, error;
  // A directory named with or without its slash.
  for (const std::string& dir : {dir_.string(), dir_.string() + "/"}) {
    ASSERT_TRUE(save_screenshot(screen, 3'200'000'000, dir, &path, &error)) << error;
    EXPECT_EQ(path, (dir_ / "kx98-00003.200s.png").string());
    bool palette = false;
    EXPECT_EQ(decoded(path, &palette), screen.pixels);
    EXPECT_TRUE(palette);
  }
}

TEST_F(SaveScreenshot, MoreColoursThanAPaletteHoldsStayRgb) {
  pc98::Screen screen;
  for (size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = static_cast<uint32_t>(i);
  std::string path, error;
  ASSERT_TRUE(save_screenshot(screen, 0, dir_.string(), &path, &error)) << error;
  // Starts as the opposite of what is expected, so that only a file really read can clear it.
  bool palette = true;
  EXPECT_EQ(decoded(path, &palette), screen.pixels);
  EXPECT_FALSE(palette);
}

TEST_F(SaveScreenshot, AMissingDirectoryFailsWithThePath) {
  const pc98::Screen screen;
  std::string path, error;
  EXPECT_FALSE(save_screenshot(screen, 0, (dir_ / "none").string(), &path, &error));
  // The path is filled in before the write is tried, so it can be looked for here after a failure.
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace kx98
