// Whole runs of the logo on the model in virtual time, checked from the machine trace and the
// model's memory: the letters' course, the sparks, the page invariant, keys, pacing, text layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/png_writer.h"
#include "machine/font.h"
#include "machine/machine.h"
#include "machine/screen.h"
#include "tests/support/logo_run.h"

namespace {

using logo_run::Draw;
using logo_run::Frame;
using logo_run::LogoRun;

// Fixed left edge and picture of every letter.
constexpr int kLetterX[18] = {75,  93,  118, 143, 183, 203, 228, 253, 278,
                              318, 343, 368, 393, 433, 458, 483, 508, 533};
constexpr int kLetterPattern[18] = {11, 12, 12, 13, 0, 1, 2, 3, 4, 5, 4, 6, 7, 8, 4, 2, 9, 10};

struct Landing {
  int frame, height, speed;
};

struct LetterCourse {
  int first_on_screen;
  Landing landings[3];
  int resting_from;
  int last_drawn;
};

const LetterCourse kCourse[18] = {
    {0, {{8, 200, 32}, {18, 188, 8}, {22, 182, 2}}, 23, 84},
    {2, {{9, 187, 31}, {18, 187, 7}, {21, 181, 1}}, 22, 86},
    {3, {{11, 202, 32}, {21, 188, 8}, {25, 182, 2}}, 26, 88},
    {5, {{13, 211, 31}, {22, 187, 7}, {25, 181, 1}}, 26, 90},
    {7, {{14, 186, 32}, {24, 188, 8}, {28, 182, 2}}, 29, 92},
    {10, {{16, 188, 33}, {26, 188, 8}, {30, 182, 2}}, 31, 94},
    {12, {{18, 186, 34}, {28, 188, 8}, {32, 182, 2}}, 33, 96},
    {14, {{21, 215, 35}, {31, 188, 8}, {35, 182, 2}}, 36, 98},
    {17, {{23, 208, 38}, {34, 189, 9}, {38, 182, 2}}, 39, 100},
    {20, {{25, 195, 39}, {36, 189, 9}, {40, 182, 2}}, 41, 102},
    {23, {{28, 220, 42}, {40, 190, 10}, {44, 182, 2}}, 45, 104},
    {25, {{30, 220, 43}, {42, 190, 10}, {46, 182, 2}}, 47, 106},
    {27, {{32, 216, 44}, {45, 191, 11}, {49, 182, 2}}, 50, 108},
    {29, {{34, 208, 45}, {47, 191, 11}, {51, 182, 2}}, 52, 110},
    {32, {{36, 196, 46}, {49, 191, 11}, {53, 182, 2}}, 54, 112},
    {34, {{39, 227, 47}, {52, 191, 11}, {56, 182, 2}}, 57, 114},
    {37, {{41, 210, 50}, {55, 192, 12}, {60, 183, 3}}, 61, 116},
    {40, {{43, 187, 51}, {57, 192, 12}, {62, 183, 3}}, 63, 118},
};

bool is_spark(const Draw& d) {
  return d.n == 14 || d.n == 15;
}

// Height at which letter i is drawn in each frame (absent: not drawn), from the draws alone.
std::map<int, int> letter_heights(const LogoRun& run, int i) {
  std::map<int, int> heights;
  for (size_t f = 0; f < run.frames.size(); ++f) {
    for (const Draw& d : run.frames[f].draws) {
      if (!is_spark(d) && d.x == kLetterX[i]) {
        EXPECT_EQ(d.n, kLetterPattern[i]) << "letter " << i << " frame " << f;
        EXPECT_FALSE(heights.contains(static_cast<int>(f))) << "letter " << i << " drawn twice";
        heights[static_cast<int>(f)] = d.y;
      }
    }
  }
  return heights;
}

// The band background in page memory: every plane byte of the repaint area is all ones or all
// zeros according to the band colour's bit.
int repaint_area_faults(const pc98::Machine& m, int page) {
  int faults = 0;
  for (int y = 16; y <= 383; ++y) {
    const int colour = y / 16 / 2;
    for (int plane = 0; plane < 4; ++plane) {
      const uint8_t want = (colour >> plane & 1) ? 0xFF : 0x00;
      const auto& p = m.gfx.page(page)[plane];
      for (int col = 2; col <= 77; ++col) faults += p[y * 80 + col] != want;
    }
  }
  return faults;
}

class WholeRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pc98::Machine machine;
    run_ =
        new LogoRun(logo_run::run_logo(machine, [](const pc98::TraceEvent& ev, pc98::Machine& m) {
          // Each frame's poll and the fade to black come right after a flip has repainted.
          if (ev.depth == 0 && (ev.op == "key_poll" || ev.op == "fade_to_black")) {
            flip_faults_->push_back(repaint_area_faults(m, m.gfx.draw_page));
          }
        }));
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }

  static LogoRun* run_;
  static std::vector<int>* flip_faults_;
};

LogoRun* WholeRun::run_ = nullptr;
std::vector<int>* WholeRun::flip_faults_ = new std::vector<int>;

TEST_F(WholeRun, ExactlyOneHundredAndTwentyFramesThenFadeRestoreAndStatusZero) {
  const LogoRun& run = *run_;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.preparation.size(), 2u);
  EXPECT_EQ(run.frames.size(), 120u);
  ASSERT_FALSE(run.ops_after_animation.empty());
  EXPECT_EQ(run.ops_after_animation.front(), "fade_to_black");
  // The restore follows: the key definitions first, the text layer last.
  const auto& ops = run.ops_after_animation;
  EXPECT_NE(std::find(ops.begin(), ops.end(), "fkeys_reload"), ops.end());
  EXPECT_NE(std::find(ops.begin(), ops.end(), "text_layer_reload"), ops.end());
}

TEST_F(WholeRun, EveryLetterFollowsItsCourse) {
  const LogoRun& run = *run_;
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE("letter " + std::to_string(i));
    const std::map<int, int> h = letter_heights(run, i);
    ASSERT_FALSE(h.empty());
    const LetterCourse& c = kCourse[i];
    EXPECT_EQ(h.begin()->first, c.first_on_screen);
    EXPECT_EQ(h.rbegin()->first, c.last_drawn);
    // Drawn in every frame between, with no gap.
    EXPECT_EQ(static_cast<int>(h.size()), c.last_drawn - c.first_on_screen + 1);
    // Landings: drawn below the floor and next drawn higher up.
    std::vector<Landing> landings;
    for (auto it = h.begin(); it != h.end(); ++it) {
      const auto next = std::next(it);
      if (it->second > 180 && next != h.end() && next->second < it->second) {
        if (it == h.begin()) {
          ADD_FAILURE() << "landing in the first frame on screen";
          continue;
        }
        const auto prev = std::prev(it);
        landings.push_back({it->first, it->second, it->second - prev->second});
      }
    }
    ASSERT_EQ(landings.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(landings[k].frame, c.landings[k].frame) << "landing " << k;
      EXPECT_EQ(landings[k].height, c.landings[k].height) << "landing " << k;
      EXPECT_EQ(landings[k].speed, c.landings[k].speed) << "landing " << k;
    }
    // At rest on the floor from the frame after the third landing to the frame after release.
    const int release = 70 + 2 * i;
    for (int f = c.resting_from; f <= release + 1; ++f) EXPECT_EQ(h.at(f), 180) << "frame " << f;
    EXPECT_NE(h.at(c.resting_from - 1), 180);
    EXPECT_EQ(h.at(release + 2), 182);
  }
}

TEST_F(WholeRun, AllLettersStandTogetherAndTheLastFrameIsEmpty) {
  const LogoRun& run = *run_;
  for (int f = 63; f <= 71; ++f) {
    int resting = 0;
    for (const Draw& d : run.frames[f].draws) resting += !is_spark(d) && d.y == 180;
    EXPECT_EQ(resting, 18) << "frame " << f;
  }
  EXPECT_TRUE(run.frames[119].draws.empty());
  // Letter 0 is drawn at its start height in frame 0, and nothing else is on screen then.
  ASSERT_EQ(run.frames[0].draws.size(), 1u);
  EXPECT_EQ(run.frames[0].draws[0].x, 75);
  EXPECT_EQ(run.frames[0].draws[0].y, 0);
}

TEST_F(WholeRun, FiftyFourSparksAtTheLandingsNeverMoreThanFiveAFrame) {
  const LogoRun& run = *run_;
  // Expected births from the letter course: x 10 left of the letter, 4 below the drawn height.
  std::set<std::vector<int>> expected;
  for (int i = 0; i < 18; ++i) {
    for (const Landing& l : kCourse[i].landings)
      expected.insert({l.frame, kLetterX[i] - 10, l.height + 4});
  }
  ASSERT_EQ(expected.size(), 54u);
  std::set<std::vector<int>> born;
  size_t most = 0;
  for (size_t f = 0; f < run.frames.size(); ++f) {
    size_t shown = 0;
    for (const Draw& d : run.frames[f].draws) {
      if (!is_spark(d)) continue;
      ++shown;
      if (d.n == 15) {
        EXPECT_TRUE(born.insert({static_cast<int>(f), d.x, d.y}).second);
        // The same spark again, with the second picture, in the next frame.
        const auto& next = run.frames.at(f + 1).draws;
        EXPECT_EQ(
            std::count_if(next.begin(), next.end(),
                          [&](const Draw& e) { return e.n == 14 && e.x == d.x && e.y == d.y; }),
            1)
            << "frame " << f;
      }
    }
    // Sparks come after all letters in a frame.
    const auto& draws = run.frames[f].draws;
    const auto first_spark = std::find_if(draws.begin(), draws.end(), is_spark);
    EXPECT_TRUE(std::none_of(first_spark, draws.end(), [](const Draw& d) { return !is_spark(d); }));
    most = std::max(most, shown);
  }
  EXPECT_EQ(born, expected);
  EXPECT_LE(most, 5u);
  EXPECT_EQ(most, 5u);
}

TEST_F(WholeRun, RepaintAreaOfTheDrawingPageIsBackgroundAfterEveryFlip) {
  ASSERT_EQ(flip_faults_->size(), 121u);  // 120 polls and the fade to black
  for (size_t i = 0; i < flip_faults_->size(); ++i)
    EXPECT_EQ((*flip_faults_)[i], 0) << "flip " << i;
}

TEST_F(WholeRun, PacingRaisesTheDelayFirstThenSettlesBetweenThreeAndFour) {
  const LogoRun& run = *run_;
  ASSERT_EQ(run.preparation.size(), 2u);
  const logo_run::Flip& first = run.preparation[0];
  EXPECT_EQ(first.delay, 6);
  ASSERT_EQ(first.indicator.size(), 1u);
  EXPECT_EQ(first.indicator[0].text, "    ");
  EXPECT_EQ(first.indicator[0].attribute, 5);
  EXPECT_EQ(run.preparation[1].delay, 6);
  EXPECT_TRUE(run.preparation[1].indicator.empty());

  std::vector<int> delays;
  std::string course;
  for (const Frame& f : run.frames) {
    delays.push_back(f.flip.delay);
    course += std::to_string(f.flip.delay);
    for (const auto& w : f.flip.indicator) course += w.attribute == 7 ? "!" : "_";
  }
  SCOPED_TRACE("delays by frame (! indicator shown, _ hidden): " + course);
  std::printf("[ measured ] delay course: %s\n", course.c_str());
  // It comes down one retrace at a time (at most once a second) and, once at 3, stays in 3...4.
  const auto first_three = std::find(delays.begin(), delays.end(), 3);
  ASSERT_NE(first_three, delays.end());
  for (auto it = delays.begin(); it != first_three; ++it) {
    if (it != delays.begin()) {
      EXPECT_LE(*it, *std::prev(it));
    }
  }
  std::set<int> settled(first_three, delays.end());
  EXPECT_EQ(settled, (std::set<int>{3, 4}));
  // The indicator shows once after the slow second of the fade and is hidden again for good.
  std::vector<int> writes;
  for (const Frame& f : run.frames) {
    for (const auto& w : f.flip.indicator) writes.push_back(w.attribute);
  }
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), 7);
  EXPECT_EQ(writes.back(), 5);
  const double seconds = static_cast<double>(run.fade_out_t_us - run.frames[0].poll_t_us) / 1e6;
  const double fps = 120.0 / seconds;
  std::printf("[ measured ] 120 frames in %.3f s of machine time: %.2f frames a second\n", seconds,
              fps);
  // Once settled (from the first delay of 3 on), the alternation of 3 and 4.
  const size_t settled_from = static_cast<size_t>(first_three - delays.begin());
  const double settled_seconds =
      static_cast<double>(run.fade_out_t_us - run.frames[settled_from].poll_t_us) / 1e6;
  const double settled_fps = static_cast<double>(120 - settled_from) / settled_seconds;
  std::printf("[ measured ] from frame %zu on: %.2f frames a second\n", settled_from, settled_fps);
  EXPECT_GT(settled_fps, 15.0);
  EXPECT_LT(settled_fps, 17.0);
  EXPECT_GT(fps, 14.0);
  EXPECT_LT(fps, 17.0);
}

// A key ends the loop after the frame in which it was first seen.
TEST_F(WholeRun, KeyFirstSeenInFrameKGivesKPlusOneFrames) {
  struct Case {
    const char* what;
    uint64_t t_us;  // when the key is pressed
    size_t frames;
  };
  const LogoRun& ref = *run_;
  const Case cases[] = {
      {"before the program starts", 0, 1},
      {"during the fade from white", ref.fade_in_t_us + 1, 1},
      {"after the poll of frame 0", ref.frames[0].poll_t_us + 1, 2},
      {"after the poll of frame 36", ref.frames[36].poll_t_us + 1, 38},
      {"after the poll of frame 118", ref.frames[118].poll_t_us + 1, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc98::Machine machine;
    machine.queue_key_at(c.t_us * 1000, 0x1C, 0x0D);
    const LogoRun run = logo_run::run_logo(machine);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.frames.size(), c.frames);
    // The frame of the key is drawn and shown completely, like the same frame without a key.
    const Frame& last = run.frames.back();
    const Frame& same = ref.frames[c.frames - 1];
    EXPECT_EQ(last.draws.size(), same.draws.size());
    EXPECT_GT(last.flip.t_us, 0u);
    ASSERT_FALSE(run.ops_after_animation.empty());
    EXPECT_EQ(run.ops_after_animation.front(), "fade_to_black");
    const auto& ops = run.ops_after_animation;
    EXPECT_NE(std::find(ops.begin(), ops.end(), "text_layer_reload"), ops.end());
  }
}

// Frame work longer than a seventeenth of a second: the delay runs down to 0 and the slowness
// indicator is shown, blinking in the border.
TEST(SlowMachine, DelayFallsToZeroAndTheIndicatorBlinks) {
  pc98::Config config;
  config.op_cost_us = 4000;
  pc98::Machine machine(config);
  std::vector<uint8_t> attrs_at_end;
  const LogoRun run = logo_run::run_logo(machine, [&](const pc98::TraceEvent& ev,
                                                      pc98::Machine& m) {
    if (ev.depth == 0 && ev.op == "fade_to_black") {
      for (int col = 75; col <= 78; ++col) {
        attrs_at_end.push_back(
            m.tvram.bytes[pc98::TextMemory::kAttrOffset + pc98::TextMemory::cell_offset(col, 24)]);
      }
    }
  });
  ASSERT_EQ(run.frames.size(), 120u);
  std::vector<int> delays;
  for (const Frame& f : run.frames) delays.push_back(f.flip.delay);
  const auto first_zero = std::find(delays.begin(), delays.end(), 0);
  ASSERT_NE(first_zero, delays.end());
  EXPECT_TRUE(std::all_of(first_zero, delays.end(), [](int d) { return d == 0; }));
  // The premise: with no waits, a frame lasts from one poll to the next, on average longer
  // than a seventeenth of a second.
  const size_t z = static_cast<size_t>(first_zero - delays.begin());
  ASSERT_LT(z + 2, run.frames.size());
  const uint64_t span = run.frames.back().poll_t_us - run.frames[z + 1].poll_t_us;
  const uint64_t n = run.frames.size() - 1 - (z + 1);
  EXPECT_GT(span / n, 1000000u / 17);
  int shown_after_zero = 0;
  for (size_t f = z; f < run.frames.size(); ++f) {
    for (const auto& w : run.frames[f].flip.indicator) {
      EXPECT_EQ(w.attribute, 7) << "frame " << f;
      EXPECT_EQ(w.text, "\x82\xA8\x82\xE0");
      ++shown_after_zero;
    }
  }
  EXPECT_GT(shown_after_zero, 0);
  EXPECT_EQ(attrs_at_end, (std::vector<uint8_t>{7, 7, 7, 7}));
}

// One operation of the program as a line: its name and its arguments (service calls by AX);
// the repaint fills and retrace waits carry no arguments, so that their runs collapse.
std::string step_line(const pc98::TraceEvent& ev) {
  if (ev.op == "box_fill" || ev.op == "retrace_wait") return ev.op;
  if (ev.op == "int") {
    char buf[32];
    std::snprintf(buf, sizeof buf, "int%02llX ax=%04llX", static_cast<long long>(*ev.num("int")),
                  static_cast<long long>(*ev.num("ax")));
    return buf;
  }
  std::string s = ev.op;
  for (const auto& [key, value] : ev.args) {
    if (const auto* n = std::get_if<int64_t>(&value)) s += " " + key + "=" + std::to_string(*n);
    if (const auto* t = std::get_if<std::string>(&value)) s += " " + key + "=\"" + *t + "\"";
  }
  return s;
}

// Runs of the same line as one line with its count.
std::vector<std::string> collapse(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size();) {
    size_t j = i;
    while (j < lines.size() && lines[j] == lines[i]) ++j;
    out.push_back(j - i == 1 ? lines[i] : lines[i] + " x" + std::to_string(j - i));
    i = j;
  }
  return out;
}

// The demo path from the text frame to the first poll, and from the last flip to the fade to
// black, as the program calls it; with the hardware palette black while the background is
// painted and at true colours when the animation starts.
TEST(DemoPath, PreparationAndEndComeInTheirOrder) {
  constexpr uint8_t kLevels[16][3] = {
      {3, 5, 7},  {4, 6, 8},  {5, 7, 9},    {6, 8, 10},   {7, 9, 11}, {9, 11, 13},
      {9, 13, 9}, {8, 12, 8}, {7, 11, 7},   {6, 10, 6},   {5, 9, 5},  {3, 7, 3},
      {0, 0, 0},  {8, 8, 8},  {12, 12, 12}, {15, 15, 15},
  };
  pc98::Machine machine;
  std::vector<std::string> steps;
  bool preparing = false, animating = false, ended = false;
  std::vector<std::string> last_frame;  // since the last display-page write
  int black_at_fade_in = -1, true_at_first_poll = -1;
  auto count_matching = [](const pc98::Machine& m, auto want) {
    int n = 0;
    for (int i = 0; i < 16; ++i) {
      const auto& l = m.palette.analog[static_cast<size_t>(i)];
      n += l.r == want(i, 0) && l.g == want(i, 1) && l.b == want(i, 2);
    }
    return n;
  };
  logo_run::run_logo(machine, [&](const pc98::TraceEvent& ev, pc98::Machine& m) {
    if (ev.depth != 0 || ended) return;
    if (ev.op == "text_fill_attr" && !preparing && !animating) preparing = true;
    if (ev.op == "fade_from_white") {
      black_at_fade_in = count_matching(m, [](int, int) { return 0; });
    }
    if (ev.op == "key_poll" && preparing) {
      preparing = false;
      animating = true;
      true_at_first_poll = count_matching(m, [&](int i, int c) { return kLevels[i][c]; });
    }
    if (preparing) steps.push_back(step_line(ev));
    if (animating) {
      if (ev.op == "set_show_page") last_frame.clear();
      last_frame.push_back(step_line(ev));
      if (ev.op == "fade_to_black") {
        animating = false;
        ended = true;
      }
    }
  });

  const std::string blanks = "    ";
  std::vector<std::string> want = {
      "text_fill_attr x1=0 y1=0 x2=79 y2=24 attribute=5",
      "text_fill_attr x1=2 y1=1 x2=77 y2=23 attribute=225",
  };
  for (int k = 0; k < 16; ++k) {
    want.push_back("pattern_define size=1056 transparent=0 n=" + std::to_string(k));
  }
  const std::vector<std::string> rest = {
      "palette_apply tone=0",
      // The first flip opens a new second: the delay rises to 6 and the blanks are written.
      "set_draw_page p=0",
      "set_show_page p=1",
      "int21 ax=2C00",
      "text_write_attr x=75 y=24 s=\"" + blanks + "\" attribute=5",
      "retrace_wait x6",
      "box_fill x874",
      "set_draw_page p=1",
      "set_show_page p=0",
      "int21 ax=2C00",
      "retrace_wait x6",
      "box_fill x874",
      "text_write x=3 y=17 s=\"                Executive Producer   KELMO\"",
      "text_write x=3 y=18 s=\"                        Programmer   KELMO SOFT\"",
      "text_write x=3 y=19 s=\"                Character Designer   Kelmo Vint Systems\"",
      "text_write x=3 y=20 s=\"                    Sound Composer   pilcoNEVUS           \"",
      "text_write x=3 y=22 s=\"                      Presented by   Kelmo Soft Works\"",
      "text_write x=3 y=23 s=\"          Copyright (C) Kelmo Soft Works.  All rights reserved.     "
      " "
      "     \"",
      "fade_from_white n=2",
  };
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_EQ(collapse(steps), want);
  EXPECT_EQ(black_at_fade_in, 16) << "every colour black while the background is painted";
  EXPECT_EQ(true_at_first_poll, 16) << "the logo palette, scaled by 16, at tone 100";

  // The last frame ends with its flip, paced and repainted; the fade to black follows at once.
  const std::vector<std::string> tail = collapse(last_frame);
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ(tail.front(), "set_show_page p=0");
  EXPECT_EQ(tail[1], "int21 ax=2C00");
  EXPECT_EQ(tail.back(), "fade_to_black n=1");
  for (size_t i = 2; i + 1 < tail.size(); ++i) {
    EXPECT_TRUE(tail[i].starts_with("retrace_wait") || tail[i].starts_with("box_fill") ||
                tail[i].starts_with("text_write_attr x=75 y=24"))
        << tail[i];
  }
}

// The text layer as the fade from white finds it (after demo step 9).
TEST(TextLayer, FrameAndCreditsBeforeTheFadeFromWhite) {
  pc98::Machine machine;
  std::array<uint8_t, pc98::TextMemory::kSize> text{};
  bool taken = false;
  logo_run::run_logo(machine, [&](const pc98::TraceEvent& ev, pc98::Machine& m) {
    if (ev.depth == 0 && ev.op == "fade_from_white") {
      text = m.tvram.bytes;
      taken = true;
    }
  });
  ASSERT_TRUE(taken);
  auto attr = [&](int col, int row) {
    return text[pc98::TextMemory::kAttrOffset + pc98::TextMemory::cell_offset(col, row)];
  };
  auto row_text = [&](int row) {
    std::string s;
    for (int col = 0; col < 80; ++col)
      s.push_back(static_cast<char>(text[pc98::TextMemory::cell_offset(col, row)]));
    return s;
  };
  struct Cell {
    int col, row;
    uint8_t attr;
  };
  for (const Cell& c : {Cell{0, 0, 5}, Cell{79, 24, 5}, Cell{1, 12, 5}, Cell{78, 12, 5},
                        Cell{2, 1, 0xE1}, Cell{77, 23, 0xE1}}) {
    EXPECT_EQ(attr(c.col, c.row), c.attr) << c.col << "," << c.row;
  }
  for (int col = 2; col <= 77; ++col) {
    EXPECT_EQ(attr(col, 24), 5) << col;
    EXPECT_EQ(attr(col, 21), 0xE1) << col;
  }
  EXPECT_EQ(row_text(21), std::string(80, ' '));
  auto line = [](const std::string& t) {
    std::string s(80, ' ');
    s.replace(3, t.size(), t);
    return s;
  };
  EXPECT_EQ(row_text(17), line("                Executive Producer   KELMO"));
  EXPECT_EQ(row_text(18), line("                        Programmer   KELMO SOFT"));
  EXPECT_EQ(row_text(19), line("                Character Designer   Kelmo Vint Systems"));
  EXPECT_EQ(row_text(20), line("                    Sound Composer   pilcoNEVUS"));
  EXPECT_EQ(row_text(22), line("                      Presented by   Kelmo Soft Works"));
  const std::string copyright =
      line("          Copyright (C) Kelmo Soft Works.  All rights reserved.");
  EXPECT_EQ(row_text(23), copyright);
  EXPECT_EQ(copyright.find_last_not_of(' '), 65u);
}

// What the monitor shows at chosen moments. With KX98_SHOT_DIR set, the screens are also
// written there as PNG files to be looked at.
class Screens : public ::testing::Test {
 protected:
  struct Shot {
    std::string name;
    pc98::Screen screen;
  };

  static void SetUpTestSuite() {
    std::string error;
    const pc98::Font* font = pc98::Font::shared(&error);
    ASSERT_NE(font, nullptr) << error;
    shots_ = new std::vector<Shot>;
    int applies = -1;  // palette_apply calls inside the fade from white; -1 outside it
    int polls = 0;
    pc98::Machine machine;
    auto take = [&](const std::string& name, const pc98::Machine& m) {
      shots_->push_back({name, {}});
      pc98::compose_screen(m, *font, shots_->back().screen);
    };
    run_ =
        new LogoRun(logo_run::run_logo(machine, [&](const pc98::TraceEvent& ev, pc98::Machine& m) {
          if (ev.depth == 0 && ev.op == "fade_from_white") applies = 0;
          if (applies >= 0 && ev.depth >= 1 && ev.op == "palette_apply") ++applies;
          // The palette is on the hardware when the fade waits for the retrace.
          if (ev.depth >= 1 && ev.op == "retrace_wait") {
            if (applies == 1) take("white-flash", m);
            if (applies == 9) take("mid-fade", m);
            if (applies == 1 || applies == 9) ++applies;
          }
          if (ev.depth == 0 && ev.op == "key_poll") {
            applies = -1;
            // The poll of frame k + 1 comes right after frame k is put on display.
            const int shown = polls++ - 1;
            if (shown == 25) take("frame-25-bounce", m);
            if (shown == 65) take("frame-65-rest", m);
            if (shown == 80) take("frame-80-fall", m);
          }
        }));
    if (const char* dir = std::getenv("KX98_SHOT_DIR")) {
      for (const Shot& shot : *shots_) {
        const std::string path = std::string(dir) + "/opening-" + shot.name + ".png";
        EXPECT_TRUE(host::write_png(
            host::RgbImage{shot.screen.pixels, pc98::Screen::kWidth, pc98::Screen::kHeight}, path,
            &error))
            << error;
      }
    }
  }
  static void TearDownTestSuite() {
    delete shots_;
    delete run_;
  }

  static const pc98::Screen& shot(const std::string& name) {
    for (const Shot& s : *shots_) {
      if (s.name == name) return s.screen;
    }
    ADD_FAILURE() << "no screen " << name;
    static const pc98::Screen none;
    return none;
  }

  static uint32_t rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r * 17) << 16 | static_cast<uint32_t>(g * 17) << 8 |
           static_cast<uint32_t>(b * 17);
  }
  // Band colour at line y at true colours.
  static uint32_t band(int y) {
    static const int levels[12][3] = {{3, 5, 7},  {4, 6, 8},   {5, 7, 9},  {6, 8, 10},
                                      {7, 9, 11}, {9, 11, 13}, {9, 13, 9}, {8, 12, 8},
                                      {7, 11, 7}, {6, 10, 6},  {5, 9, 5},  {3, 7, 3}};
    const int* l = levels[y / 32];
    return rgb(l[0], l[1], l[2]);
  }

  // The frame's pictures stand out from the bands, and above the credits nothing else does.
  static void expect_only_pictures(const pc98::Screen& screen, const Frame& frame) {
    auto in_a_box = [&](int x, int y) {
      return std::any_of(frame.draws.begin(), frame.draws.end(), [&](const Draw& d) {
        return x >= d.x && x < d.x + 32 && y >= d.y && y < d.y + 32;
      });
    };
    int stray = 0;
    for (int y = 16; y < 272; ++y) {
      for (int x = 16; x < 624; ++x) stray += !in_a_box(x, y) && screen.at(x, y) != band(y);
    }
    EXPECT_EQ(stray, 0);
    for (const Draw& d : frame.draws) {
      if (d.y < 16 || d.y + 31 >= 272) continue;
      int visible = 0;
      for (int y = d.y; y < d.y + 32; ++y) {
        for (int x = d.x; x < d.x + 32; ++x) visible += screen.at(x, y) != band(y);
      }
      EXPECT_GT(visible, 0) << "picture " << d.n << " at " << d.x << "," << d.y;
    }
  }

  static LogoRun* run_;
  static std::vector<Shot>* shots_;
};

LogoRun* Screens::run_ = nullptr;
std::vector<Screens::Shot>* Screens::shots_ = nullptr;

TEST_F(Screens, WhiteFlashIsWhiteInsideTheBlackFrame) {
  const pc98::Screen& s = shot("white-flash");
  int not_white = 0;
  for (int y = 16; y < 384; ++y) {
    for (int x = 16; x < 624; ++x) not_white += s.at(x, y) != 0xFFFFFFu;
  }
  EXPECT_EQ(not_white, 0);
  for (auto [x, y] : {std::pair{0, 0}, {639, 399}, {8, 200}, {630, 200}, {320, 8}, {320, 392}}) {
    EXPECT_EQ(s.at(x, y), 0u) << x << "," << y;
  }
}

TEST_F(Screens, MidFadeShowsTheBandsAtToneOneHundredAndFiftyTwo) {
  const pc98::Screen& s = shot("mid-fade");
  EXPECT_EQ(s.at(320, 20), rgb(10, 11, 12));   // band 0: 3, 5, 7
  EXPECT_EQ(s.at(320, 200), rgb(13, 15, 13));  // band 6: 9, 13, 9
  EXPECT_EQ(s.at(8, 200), 0u);
}

TEST_F(Screens, AnimationFramesShowTheirPicturesOverCleanBands) {
  ASSERT_EQ(run_->frames.size(), 120u);
  // A bouncing frame with sparks, the resting logo and the fall-away.
  const std::pair<const char*, int> moments[] = {
      {"frame-25-bounce", 25}, {"frame-65-rest", 65}, {"frame-80-fall", 80}};
  for (const auto& [name, f] : moments) {
    SCOPED_TRACE(name);
    expect_only_pictures(shot(name), run_->frames[f]);
  }
  const auto& bounce = run_->frames[25].draws;
  EXPECT_GE(std::count_if(bounce.begin(), bounce.end(), is_spark), 3);
}

}  // namespace
