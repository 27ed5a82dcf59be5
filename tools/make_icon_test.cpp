// kx98-make-icon as the build runs it: the icons it writes, read back with libpng, against the
// logo's own icon; and its refusals.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/window/logo_icon.h"

namespace {

namespace fs = std::filesystem;

class MakeIconTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kx98_icon_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The shell splits args, so a caller quotes its paths and can pass several arguments; -1 stands
  // for a run that did not exit normally.
  int run(const std::string& args) {
    const std::string cmd = std::string("'") + KX98_MAKE_ICON_BIN + "' " + args + " 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  fs::path dir_;
};

// The PNG as 0xAARRGGBB pixels; empty when it does not read as side x side.
std::vector<uint32_t> read_icon(const fs::path& path, int side) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  if (image.width != static_cast<png_uint_32>(side) ||
      image.height != static_cast<png_uint_32>(side)) {
    // A successful begin holds memory that png_image_finish_read would release, so leaving before
    // that call has to free it here.
    png_image_free(&image);
    return {};
  }
  // Set after begin, which fills in the file's own format, and before PNG_IMAGE_SIZE, which
  // depends on it: 32 x 32 pixels of 4 bytes give 4096.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  std::vector<uint32_t> out(static_cast<size_t>(side) * side);
  // Bytes 12 34 56 FF become 0xFF123456. Alpha is widened to unsigned first, as a promoted int
  // shifted by 24 would overflow from 0x80 up.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint32_t>(rgba[4 * i + 3]) << 24 | rgba[4 * i] << 16 |
             rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
  return out;
}

TEST_F(MakeIconTool, WritesEachSizeAsTheLogoIconInTheThemeLayout) {
  ASSERT_EQ(run("'" + dir_.string() + "/hicolor' 32 48"), 0);
  for (int side : {32, 48}) {
    const std::string n = std::to_string(side);
    const auto pixels = read_icon(dir_ / "hicolor" / (n + "x" + n) / "apps" / "kx98.png", side);
    ASSERT_FALSE(pixels.empty()) << side;
    EXPECT_EQ(pixels, kx98::logo_icon(side).pixels) << side;
  }
  // Nothing but the icons: no temporary left beside them.
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    if (e.is_regular_file()) {
      ++files;
      EXPECT_EQ(e.path().filename(), "kx98.png");
    }
  EXPECT_EQ(files, 2);
}

TEST_F(MakeIconTool, RefusesBadSizesAndWritesNothing) {
  // 0 and 1025 lie just outside the range, -4 parses but is too small, abc has no number and 32x
  // has text left over. The valid 32 ahead of each shows that nothing is written until every size
  // has parsed.
  for (const char* args : {"0", "-4", "abc", "32x", "1025"}) {
    const std::string all = "'" + dir_.string() + "/out' 32 " + args;
    EXPECT_EQ(run(all), 2) << args;
    EXPECT_FALSE(fs::exists(dir_ / "out")) << args;
  }
  EXPECT_EQ(run("'" + dir_.string() + "/out'"), 2);
}

}  // namespace
