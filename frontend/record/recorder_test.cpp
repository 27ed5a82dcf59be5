#include "frontend/record/recorder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/app/output_file.h"
#include "machine/font.h"
#include "machine/machine.h"
#include "tests/support/faulty_file_system.h"

namespace kx98 {
namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr int kW = pc98::Screen::kWidth, kH = pc98::Screen::kHeight;

pc98::Screen filled(uint32_t colour) {
  pc98::Screen s;
  std::fill(s.pixels.begin(), s.pixels.end(), colour);
  return s;
}

pc98::Screen with_box(pc98::Screen s, int x, int y, int w, int h, uint32_t colour) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) s.pixels[static_cast<size_t>(j) * kW + i] = colour;
  return s;
}

// A GIF as an independent reader sees it: each frame's full screen after drawing it, its
// delay, its rectangle, and whether the animation loops.
struct Decoded {
  std::vector<pc98::Screen> screens;
  std::vector<int> delays_cs;
  std::vector<GifImageDesc> rects;
  bool loops = false;
};

Decoded decode(const std::string& path) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  EXPECT_NE(gif, nullptr);
  Decoded d;
  if (gif == nullptr) return d;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  pc98::Screen canvas = filled(0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    for (int y = 0; y < im.ImageDesc.Height; ++y) {
      for (int x = 0; x < im.ImageDesc.Width; ++x) {
        const int idx = im.RasterBits[y * im.ImageDesc.Width + x];
        if (idx == gcb.TransparentColor) continue;
        const GifColorType c = map->Colors[idx];
        canvas.pixels[static_cast<size_t>(im.ImageDesc.Top + y) * kW + im.ImageDesc.Left + x] =
            static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue;
      }
    }
    d.screens.push_back(canvas);
    d.delays_cs.push_back(gcb.DelayTime);
    d.rects.push_back(im.ImageDesc);
  }
  // The loop block stands before the first image, where giflib files it with that image.
  if (gif->ImageCount > 0) {
    const SavedImage& first = gif->SavedImages[0];
    for (int e = 0; e < first.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = first.ExtensionBlocks[e];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::string(reinterpret_cast<char*>(b.Bytes), 11) == "NETSCAPE2.0")
        d.loops = true;
    }
  }
  DGifCloseFile(gif, &err);
  return d;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    font_ = pc98::Font::shared(&error);
    ASSERT_NE(font_, nullptr) << error;
    char name[] = "/tmp/kx98-recorder-XXXXXX.gif";
    const int fd = mkstemps(name, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  Decoded record(const std::vector<std::pair<uint64_t, pc98::Screen>>& screens, uint64_t end,
                 bool loop = true) {
    GifRecorder r(*font_, GifRecorder::Options{loop, ""});
    for (const auto& [t, s] : screens) r.capture(s, t);
    OutputFile out;
    try {
      out.open(path_);
      r.finish(end, out);
      out.commit();
    } catch (const Failure& e) {
      ADD_FAILURE() << e.message;
    }
    return decode(path_);
  }

  const pc98::Font* font_ = nullptr;
  std::string path_;
};

TEST_F(RecorderTest, DelaysAddUpToTheRoundedMachineTime) {
  const auto a = filled(0x102030), b = with_box(a, 8, 8, 16, 16, 0xFFFFFF);
  // Changes at retrace times (17.7 ms apart) whose hundredths do not divide evenly.
  std::vector<std::pair<uint64_t, pc98::Screen>> seq;
  uint64_t t = 0;
  for (int i = 0; i < 30; ++i, t += 3 * 17'724'211) seq.emplace_back(t, i % 2 ? b : a);
  const uint64_t end = t + 5 * kMs;
  const Decoded d = record(seq, end);
  ASSERT_EQ(d.screens.size(), 30u);
  int total = 0;
  for (int delay : d.delays_cs) {
    EXPECT_GE(delay, 2);
    total += delay;
  }
  EXPECT_EQ(total, static_cast<int>(GifRecorder::centiseconds(end)));
}

// (time in ms, screen), end in ms -> the screens the GIF shows with their delays.
struct TimingCase {
  const char* name;
  std::vector<std::pair<int, int>> changes;
  int end_ms;
  std::vector<std::pair<int, int>> shown;  // (screen, delay in 1/100 s)
};

class Timing : public RecorderTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(Timing, ShortScreensGiveWayToTheNext) {
  const std::vector<pc98::Screen> screens = {filled(0x000000), filled(0x0000FF), filled(0x00FF00),
                                             filled(0xFF0000)};
  std::vector<std::pair<uint64_t, pc98::Screen>> seq;
  for (const auto& [ms, k] : GetParam().changes) seq.emplace_back(ms * kMs, screens[k]);
  const Decoded d = record(seq, static_cast<uint64_t>(GetParam().end_ms) * kMs);
  ASSERT_EQ(d.screens.size(), GetParam().shown.size());
  for (size_t i = 0; i < d.screens.size(); ++i) {
    EXPECT_EQ(d.screens[i].pixels, screens[GetParam().shown[i].first].pixels) << "frame " << i;
    EXPECT_EQ(d.delays_cs[i], GetParam().shown[i].second) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Timing,
    ::testing::Values(
        TimingCase{"plain", {{0, 0}, {100, 1}, {250, 2}}, 500, {{0, 10}, {1, 15}, {2, 25}}},
        TimingCase{"short_middle", {{0, 0}, {100, 1}, {110, 2}}, 300, {{0, 10}, {2, 20}}},
        TimingCase{"flicker_back", {{0, 0}, {100, 1}, {105, 0}}, 300, {{0, 30}}},
        TimingCase{"same_again", {{0, 0}, {50, 0}, {100, 1}}, 200, {{0, 10}, {1, 10}}},
        TimingCase{"rounding", {{0, 0}, {24, 1}, {46, 2}}, 100, {{0, 2}, {1, 3}, {2, 5}}},
        TimingCase{
            "chain_of_short", {{0, 0}, {100, 1}, {105, 2}, {109, 3}}, 200, {{0, 10}, {3, 10}}},
        // The first screen stays, for the shortest frame, and the next follows it.
        TimingCase{"short_first", {{0, 0}, {5, 1}, {100, 2}}, 300, {{0, 2}, {1, 8}, {2, 20}}},
        TimingCase{
            "short_first_and_back", {{0, 0}, {5, 1}, {12, 0}, {100, 2}}, 300, {{0, 10}, {2, 20}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderTest, StoresOnlyTheChangedRectangle) {
  const auto a = filled(0x204060);
  const auto b = with_box(a, 100, 50, 30, 20, 0xFFFF00);
  const auto c = with_box(with_box(b, 300, 200, 2, 2, 0x00FFFF), 100, 50, 1, 1, 0x204060);
  const Decoded d = record({{0, a}, {100 * kMs, b}, {200 * kMs, c}}, 300 * kMs);
  ASSERT_EQ(d.screens.size(), 3u);
  EXPECT_EQ(d.rects[0].Width, kW);
  EXPECT_EQ(d.rects[0].Height, kH);
  EXPECT_EQ(d.rects[1].Left, 100);
  EXPECT_EQ(d.rects[1].Top, 50);
  EXPECT_EQ(d.rects[1].Width, 30);
  EXPECT_EQ(d.rects[1].Height, 20);
  EXPECT_EQ(d.rects[2].Left, 100);
  EXPECT_EQ(d.rects[2].Top, 50);
  EXPECT_EQ(d.rects[2].Width, 202);
  EXPECT_EQ(d.rects[2].Height, 152);
  EXPECT_EQ(d.screens[1].pixels, b.pixels);
  EXPECT_EQ(d.screens[2].pixels, c.pixels);
}

TEST_F(RecorderTest, EveryStepOfAFadeKeepsItsExactColours) {
  // 60 steps of a 20-colour picture, 1200 colours in all: far more than one table holds.
  std::vector<std::pair<uint64_t, pc98::Screen>> seq;
  std::vector<pc98::Screen> expected;
  for (int step = 0; step < 60; ++step) {
    pc98::Screen s = filled(0);
    for (int band = 0; band < 20; ++band)
      s = with_box(s, 0, band * 20, kW, 20,
                   static_cast<uint32_t>((step * 4) << 16 | (band * 12) << 8 | (255 - step * 4)));
    seq.emplace_back(static_cast<uint64_t>(step) * 35 * kMs, s);
    expected.push_back(s);
  }
  const Decoded d = record(seq, 60 * 35 * kMs);
  ASSERT_EQ(d.screens.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(d.screens[i].pixels, expected[i].pixels) << "step " << i;
}

TEST_F(RecorderTest, LoopsUnlessOnce) {
  const auto a = filled(0x112233);
  EXPECT_TRUE(record({{0, a}}, 100 * kMs, true).loops);
  EXPECT_FALSE(record({{0, a}}, 100 * kMs, false).loops);
}

TEST_F(RecorderTest, CanEndOnlyOnceTheLastFrameIsLongEnough) {
  GifRecorder r(*font_, {});
  r.capture(filled(1), 0);
  r.capture(filled(2), 100 * kMs);
  EXPECT_FALSE(r.can_end_at(110 * kMs));
  EXPECT_TRUE(r.can_end_at(120 * kMs));
}

TEST_F(RecorderTest, AFailedWriteNamesTheFileAndTheReason) {
  GifRecorder r(*font_, {});
  r.capture(filled(0x336699), 0);
  kx98::testing::FaultyFileSystem disk;
  disk.fail_writes_after(0, ENOSPC);  // a full disk
  OutputFile out(disk);
  out.open(path_);
  try {
    r.finish(100 * kMs, out);
    FAIL() << "written to a full disk";
  } catch (const Failure& e) {
    EXPECT_EQ(e.status, kRuntimeStatus);
    EXPECT_EQ(e.message, "cannot write " + path_ + ": " + std::strerror(ENOSPC));
  }
  // The target is as it was: the empty file the test made.
  out.discard();
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Capturing the machine, which composes only what changed and compares only there, gives the
// GIF that composing and comparing whole screens gives: through screens that last, that come
// back after a short one, short ones in a row, and new colours over the same numbers.
TEST_F(RecorderTest, CapturingTheMachineGivesTheGifOfWholeScreens) {
  pc98::Machine m;
  m.gfx.analog = true;
  for (int i = 0; i < 16; ++i)
    m.palette.analog[i] = {static_cast<uint8_t>(i), 7, static_cast<uint8_t>(15 - i)};
  GifRecorder tracked(*font_, {}), whole(*font_, {});
  pc98::Screen composed;
  auto capture_both = [&] {
    tracked.capture(m);
    pc98::compose_screen(m, *font_, composed);
    whole.capture(composed, m.now_ns());
  };
  std::mt19937 rng(9801);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  capture_both();
  for (int retrace = 0; retrace < 300; ++retrace) {
    m.wait_retrace();
    const int what = pick(10);
    if (what == 0) {
      m.gfx.fill_bytes(pick(40), pick(200), 40 + pick(40), 200 + pick(200),
                       static_cast<uint8_t>(pick(16)));
    } else if (what == 1) {
      // Two boxes shown for one retrace only, then both gone again or one of them.
      const pc98::Graphics::Page saved = m.gfx.page(0);
      m.gfx.fill_bytes(pick(30), pick(180), 30 + pick(10), 180 + pick(20), 15);
      const pc98::Graphics::Page one_box = m.gfx.page(0);
      m.gfx.fill_bytes(50 + pick(20), 200 + pick(180), 75, 395, 12);
      capture_both();
      m.wait_retrace();
      m.gfx.write_page(0).page() = pick(2) ? saved : one_box;
    } else if (what == 2) {
      // Text in its eight colours, some reversed: its black and white are the palette's too
      // when an entry is black or white, and stay so when the entry changes again.
      const int cell = pick(2000);
      m.tvram.put_char(cell, static_cast<uint8_t>('A' + pick(26)), 0);
      m.tvram.put_attr(cell, static_cast<uint8_t>(pc98::TextMemory::kShown | pick(8) << 5 |
                                                  (pick(2) ? pc98::TextMemory::kReverse : 0)));
    } else if (what == 3) {
      // New colours alone, the numbers on screen unchanged: a step of a fade.
      const pc98::Palette::Levels levels[] = {
          {0, 0, 0}, {15, 15, 15}, {static_cast<uint8_t>(pick(16)), 7, 3}};
      m.palette.analog[static_cast<size_t>(pick(16))] = levels[pick(3)];
    }
    capture_both();
  }
  const uint64_t end = m.now_ns() + 100 * kMs;
  const std::string other = path_ + ".whole.gif";
  for (auto [recorder, path] : {std::pair{&tracked, path_}, std::pair{&whole, other}}) {
    OutputFile out;
    out.open(path);
    recorder->finish(end, out);
    out.commit();
  }
  const std::string a = file_bytes(path_), b = file_bytes(other);
  std::remove(other.c_str());
  EXPECT_GT(decode(path_).screens.size(), 20u) << "the run changes the screen often";
  EXPECT_TRUE(a == b) << "the GIFs differ";
}

// Screens from the machine and composed screens taken in by turns give the GIF of composed
// screens alone: a screen from outside leaves none of the recorder's buffers behind.
TEST_F(RecorderTest, MachineAndComposedScreensMixed) {
  pc98::Machine m;
  GifRecorder mixed(*font_, {}), whole(*font_, {});
  pc98::Screen composed;
  std::mt19937 rng(1998);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int retrace = 0; retrace < 200; ++retrace) {
    if (pick(3) == 0)
      m.gfx.fill_bytes(pick(40), pick(200), 40 + pick(40), 200 + pick(200),
                       static_cast<uint8_t>(pick(8)));
    pc98::compose_screen(m, *font_, composed);
    if (pick(4) == 0)
      mixed.capture(composed, m.now_ns());
    else
      mixed.capture(m);
    whole.capture(composed, m.now_ns());
    m.wait_retrace();
  }
  const uint64_t end = m.now_ns() + 100 * kMs;
  const std::string other = path_ + ".whole.gif";
  for (auto [recorder, path] : {std::pair{&mixed, path_}, std::pair{&whole, other}}) {
    OutputFile out;
    out.open(path);
    recorder->finish(end, out);
    out.commit();
  }
  const std::string a = file_bytes(path_), b = file_bytes(other);
  std::remove(other.c_str());
  EXPECT_GT(decode(path_).screens.size(), 20u) << "the run changes the screen often";
  EXPECT_TRUE(a == b) << "the GIFs differ";
}

TEST_F(RecorderTest, NothingRecordedIsAFailure) {
  GifRecorder r(*font_, {});
  OutputFile out;
  out.open(path_);
  try {
    r.finish(0, out);
    FAIL() << "an empty recording was written";
  } catch (const Failure& e) {
    EXPECT_EQ(e.message, "nothing was recorded");
  }
}

}  // namespace
}  // namespace kx98
