// kx98-test-scene run as the main job runs it: its PNG and its refusals.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A shell word for a path without quotes in it.
std::string quote(const std::string& s) {
  std::string q(1, '\'');
  q += s;
  q += '\'';
  return q;
}

class TestSceneTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kx98_scene_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool with the given (already quoted) arguments; returns its exit status.
  int run(const std::string& args) {
    std::string cmd = quote(KX98_TEST_SCENE_BIN);
    cmd += ' ';
    cmd += args;
    cmd += " 2>";
    cmd += quote((dir_ / "stderr.txt").string());
    const int rc = std::system(cmd.c_str());
    std::ifstream in(dir_ / "stderr.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    stderr_ = ss.str();
    fs::remove(dir_ / "stderr.txt");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  fs::path dir_;
  std::string stderr_;
};

struct Image {
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const size_t i = 3 * (static_cast<size_t>(y) * 640 + x);
    return static_cast<uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  }
};

bool read_png(const fs::path& path, Image& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  if (image.width != 640 || image.height != 400) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

TEST_F(TestSceneTool, WritesTheSceneIntoANewDirectory) {
  const fs::path out = dir_ / "out" / "test-scene.png";
  ASSERT_EQ(run(quote(out.string())), 0) << stderr_;
  EXPECT_EQ(stderr_, "");
  Image img;
  ASSERT_TRUE(read_png(out, img));
  // The frame: black on all four sides, two cells wide at the left and right.
  for (auto [x, y] : {std::pair{0, 0},
                      {639, 0},
                      {0, 399},
                      {639, 399},
                      {15, 200},
                      {624, 200},
                      {320, 15},
                      {320, 384}})
    EXPECT_EQ(img.at(x, y), 0u) << x << "," << y;
  // Inside, the bands show through blank cells, brighter towards the bottom.
  EXPECT_NE(img.at(16, 200), 0u);
  EXPECT_NE(img.at(623, 383), 0u);
  EXPECT_NE(img.at(320, 100), img.at(320, 300));
  // Row 12 holds white text, full-width characters included: white pixels in its cells and in
  // the cells of "漢字" (columns 25 to 28).
  auto white_in = [&](int x0, int x1, int y0) {
    int n = 0;
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x1; ++x) n += img.at(x, y) == 0xFFFFFFu;
    return n;
  };
  EXPECT_GT(white_in(8 * 4, 8 * 14, 16 * 12), 40);
  EXPECT_GT(white_in(8 * 26, 8 * 30, 16 * 12), 40);
  EXPECT_EQ(white_in(8 * 4, 8 * 76, 16 * 21), 0);  // row 21 is blank
  // Nothing but the PNG is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(TestSceneTool, RefusesBadArgumentsWithStatus2) {
  for (const std::string args : {"", "a.png b.png", "''"}) {
    EXPECT_EQ(run(args), 2) << args;
    EXPECT_NE(stderr_.find("usage: kx98-test-scene OUT.png"), std::string::npos) << stderr_;
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
  }
}

TEST_F(TestSceneTool, UnwritableOutputGivesStatus2AndLeavesNothing) {
  const fs::path plain = dir_ / "plain";
  std::ofstream(plain) << "keep";
  fs::create_directories(dir_ / "adir");
  for (const fs::path& target : {plain / "x.png", plain / "sub" / "x.png", dir_ / "adir"}) {
    EXPECT_EQ(run(quote(target.string())), 2) << target;
    EXPECT_NE(stderr_.find(target.string()), std::string::npos) << stderr_;
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"adir", "plain"}));
  EXPECT_TRUE(fs::is_empty(dir_ / "adir"));
}

}  // namespace
