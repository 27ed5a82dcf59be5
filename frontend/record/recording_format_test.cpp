#include "frontend/record/recording_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/app/output_file.h"
#include "frontend/record/frame_writer.h"
#include "frontend/record/recorder.h"
#include "machine/font.h"

namespace kx98 {
namespace {

TEST(RecordingFormat, TheExtensionOfTheLastComponentNamesTheFormat) {
  struct Case {
    std::string path, extension;
    std::optional<RecordingFormat> format;
  };
  const Case cases[] = {
      {"a.gif", "gif", RecordingFormat::gif},
      {"dir.webp/A.WEBP", "webp", RecordingFormat::webp},
      {"x.png", "png", RecordingFormat::apng},
      {"x.apng", "apng", RecordingFormat::apng},
      {"../v.tar.mp4", "mp4", RecordingFormat::mp4},
      {"v.WebM", "webm", RecordingFormat::webm},
      {"notes.txt", "txt", std::nullopt},
      {"dir.gif/recording", "", std::nullopt},
      {".gif", "", std::nullopt},  // a hidden file without an extension
      {"-", "", std::nullopt},
      {"/dev/stdout", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extension_of(c.path), c.extension) << c.path;
    if (!c.extension.empty()) {
      EXPECT_EQ(format_of_extension(c.extension), c.format) << c.path;
    }
  }
  for (const char* name : {"gif", "webp", "apng", "mp4", "webm"})
    EXPECT_EQ(format_name(*format_named(name)), std::string(name));
  EXPECT_EQ(format_named("png"), std::nullopt);  // the format is apng, .png its extension
}

// A format's writer as the recorder feeds it: what it was given, and when.
class LoggingWriter : public FrameWriter {
 public:
  LoggingWriter(uint64_t unit_ns, uint64_t min_units) : unit_(unit_ns), min_(min_units) {}
  uint64_t unit_ns() const override { return unit_; }
  uint64_t min_units() const override { return min_; }
  void add(const pc98::IndexedScreen& now, const pc98::IndexedScreen* before, const Rect& r,
           uint64_t start_ns) override {
    colours.push_back(now.at(0, 0));
    rects.push_back(r);
    firsts.push_back(before == nullptr);
    starts.push_back(start_ns);
  }
  void finish(const FrameTimes& times, OutputFile&) override {
    for (size_t k = 0; k < times.starts_ns.size(); ++k)
      lengths.push_back(times.duration_in_units(k, unit_));
    finished_starts = times.starts_ns;
  }

  std::vector<uint32_t> colours;
  std::vector<Rect> rects;
  std::vector<bool> firsts;
  std::vector<uint64_t> starts, lengths, finished_starts;

 private:
  uint64_t unit_, min_;
};

pc98::Screen filled(uint32_t colour) {
  pc98::Screen s;
  std::fill(s.pixels.begin(), s.pixels.end(), colour);
  return s;
}

TEST(RecorderFormats, TheFormatsUnitDecidesWhichScreensAreTooShortToKeep) {
  std::string error;
  const pc98::Font* font = pc98::Font::shared(&error);
  ASSERT_NE(font, nullptr) << error;
  constexpr uint64_t kRetrace = 17'724'211, kMs = 1'000'000;
  const pc98::Screen b = filled(0xffffff);
  // a, b for 5 ms, a again for a while, c for 4 ms, d.
  const std::vector<std::pair<uint64_t, pc98::Screen>> seq = {
      {0, filled(0)},
      {30 * kMs, b},
      {35 * kMs, filled(0)},
      {10 * kRetrace, filled(0x112233)},
      {10 * kRetrace + 4 * kMs, filled(0x445566)}};
  const uint64_t end = 20 * kRetrace;
  struct Case {
    uint64_t unit_ns, min_units;
    std::vector<uint32_t> colours;
    std::vector<uint64_t> lengths;
  };
  const Case cases[] = {
      // Milliseconds, at least one: every screen is kept.
      {kMs, 1, {0, 0xffffff, 0, 0x112233, 0x445566}, {30, 5, 142, 4, 173}},
      // Hundredths, at least two (a GIF): the first screen goes on through b, and d takes c's
      // place from its start.
      {10 * kMs, 2, {0, 0x445566}, {18, 17}},
  };
  for (const Case& c : cases) {
    LoggingWriter w(c.unit_ns, c.min_units);
    Recorder r(*font, w, {});
    for (const auto& [t, s] : seq) r.capture(s, t);
    OutputFile unused;
    r.finish(end, unused);
    EXPECT_EQ(w.colours, c.colours) << c.unit_ns;
    EXPECT_EQ(w.lengths, c.lengths) << c.unit_ns;
    EXPECT_EQ(w.finished_starts, w.starts) << c.unit_ns;
    ASSERT_FALSE(w.firsts.empty());
    EXPECT_TRUE(w.firsts[0]);
    EXPECT_EQ(w.rects[0], Rect::whole_screen());
  }
}

// A recording from a machine time counts from there by whole units, so that every frame after
// the first lasts as it would from power-on; the first screen is kept even when the next comes
// too soon, and a screen too short before a fixed end is left out.
TEST(RecorderFormats, AStretchKeepsItsFirstScreenAndTheWholeRecordingsRounding) {
  std::string error;
  const pc98::Font* font = pc98::Font::shared(&error);
  ASSERT_NE(font, nullptr) << error;
  constexpr uint64_t kMs = 1'000'000, kFrom = 1'234 * kMs;
  struct Case {
    uint64_t unit_ns, min_units;
    std::vector<uint32_t> colours;
    std::vector<uint64_t> starts, lengths;
    bool can_end_after_d;  // 3 ms after it
  };
  const Case cases[] = {
      // Hundredths from 1.23 s: a for the shortest frame (b would have come after 3.6 ms),
      // b from then to c at 1.3 s, c to the end at 1.5 s; d, 4 ms before it, left out.
      {10 * kMs, 2, {1, 2, 3}, {4 * kMs, 20 * kMs, 70 * kMs}, {2, 5, 20}, false},
      // Milliseconds from 1.234 s: every screen long enough, d too.
      {kMs, 1, {1, 2, 3, 4}, {0, 3'600'000, 66 * kMs, 262 * kMs}, {4, 62, 196, 4}, true},
  };
  for (const Case& c : cases) {
    LoggingWriter w(c.unit_ns, c.min_units);
    Recorder r(*font, w, {"", false, kFrom});
    r.capture(filled(1), kFrom);
    r.capture(filled(2), kFrom + 3'600'000);
    r.capture(filled(3), 1'300 * kMs);
    r.capture(filled(4), 1'496 * kMs);
    EXPECT_EQ(r.can_end_at(1'499 * kMs), c.can_end_after_d) << c.unit_ns;
    r.leave_out_short_end(1'500 * kMs);
    OutputFile unused;
    r.finish(1'500 * kMs, unused);
    EXPECT_EQ(w.colours, c.colours) << c.unit_ns;
    EXPECT_EQ(w.starts, c.starts) << c.unit_ns;
    EXPECT_EQ(w.lengths, c.lengths) << c.unit_ns;
  }
}

TEST(RecorderFormats, ALaterFrameIsGivenTheRectangleWhereItChanged) {
  std::string error;
  const pc98::Font* font = pc98::Font::shared(&error);
  ASSERT_NE(font, nullptr) << error;
  LoggingWriter w(1'000'000, 1);
  Recorder r(*font, w, {});
  pc98::Screen b = filled(0);
  b.pixels[5 * pc98::Screen::kWidth + 9] = 1;
  b.pixels[7 * pc98::Screen::kWidth + 30] = 1;
  r.capture(filled(0), 0);
  r.capture(b, 20'000'000);
  OutputFile unused;
  r.finish(40'000'000, unused);
  ASSERT_EQ(w.rects.size(), 2u);
  EXPECT_EQ(w.rects[1], (Rect{9, 5, 30, 7}));
  EXPECT_FALSE(w.firsts[1]);
}

}  // namespace
}  // namespace kx98
