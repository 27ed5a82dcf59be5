/*
 * Runs palette and fade calls as small programs on a machine, then compares its palette registers
 * or the recorded trace events with values worked out here. The table and tone are global kit
 * state, put back to defaults at each program start, so a test sets them inside the program body.
 * They must also follow screen_open, which loads the default palette at tone 100 and would
 * overwrite them. For the fades, run_fade boils one run's trace down to tones and retrace counts,
 * which are checked against the sequence steps builds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/kit_testing.h"
#include "platform/platform.h"

namespace {

using kx98::testing::events_named;
using kx98::testing::record_trace;
using kx98::testing::run_as_program;
using pc98::Machine;

// The logo palette in its 0 … 15 form.
constexpr uint8_t kLogo[16][3] = {{3, 5, 7},  {4, 6, 8},   {5, 7, 9},    {6, 8, 10},
                                  {7, 9, 11}, {9, 11, 13}, {9, 13, 9},   {8, 12, 8},
                                  {7, 11, 7}, {6, 10, 6},  {5, 9, 5},    {3, 7, 3},
                                  {0, 0, 0},  {8, 8, 8},   {12, 12, 12}, {15, 15, 15}};

// Scales levels to the 8-bit form, where the level sits in the upper four bits: 15 becomes 240,
// and palette_apply's division by 16 gives 15 back exactly.
void load_logo_palette() {
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) PaletteTable[i][c] = static_cast<uint8_t>(kLogo[i][c] * 16);
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
// Lets googletest print a failed comparison as (r,g,b) instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}
Rgb hardware(const Machine& m, int i) {
  return {m.palette.analog[i].r, m.palette.analog[i].g, m.palette.analog[i].b};
}

TEST(PaletteApply, ToneTableReadBackFromThePaletteRegisters) {
  struct Case {
    int16_t tone;
    Rgb entry0, entry12, entry13, entry15;
  };
  // Integer division decides the odd values. At tone 50 level 7 gives 7 * 50 / 100 = 3. At tone
  // 104 level 3 gives 15 - 12 * 96 / 100 = 15 - 11 = 4, and black already rises to 15 - 14 = 1.
  // Tones -5 and 250 must match 0 and 200.
  const Case cases[] = {
      {0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {50, {1, 2, 3}, {0, 0, 0}, {4, 4, 4}, {7, 7, 7}},
      {100, {3, 5, 7}, {0, 0, 0}, {8, 8, 8}, {15, 15, 15}},
      {104, {4, 6, 8}, {1, 1, 1}, {9, 9, 9}, {15, 15, 15}},
      {150, {9, 10, 11}, {8, 8, 8}, {12, 12, 12}, {15, 15, 15}},
      {200, {15, 15, 15}, {15, 15, 15}, {15, 15, 15}, {15, 15, 15}},
      {-5, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {250, {15, 15, 15}, {15, 15, 15}, {15, 15, 15}, {15, 15, 15}},
  };
  for (const Case& c : cases) {
    Machine m;
    run_as_program(m, [&] {
      screen_open();
      load_logo_palette();
      PaletteTone = c.tone;
      palette_apply();
      EXPECT_EQ(PaletteTone, c.tone) << "the limit applies to the levels, not to the variable";
    });
    EXPECT_EQ(hardware(m, 0), c.entry0) << "tone " << c.tone;
    EXPECT_EQ(hardware(m, 12), c.entry12) << "tone " << c.tone;
    EXPECT_EQ(hardware(m, 13), c.entry13) << "tone " << c.tone;
    EXPECT_EQ(hardware(m, 15), c.entry15) << "tone " << c.tone;
    if (c.tone == 100) {
      for (int i = 0; i < 16; ++i)
        EXPECT_EQ(hardware(m, i), (Rgb{kLogo[i][0], kLogo[i][1], kLogo[i][2]})) << i;
    }
  }
}

TEST(PaletteApply, OnlyTheUpperFourBitsOfAComponentCount) {
  Machine m;
  run_as_program(m, [] {
    screen_open();
    PaletteTable[4][0] = 0x3F;  // level 3
    PaletteTable[4][1] = 0x0F;  // level 0
    PaletteTable[4][2] = 0xFF;  // level 15
    // The tone is still 100 from screen_open, so the levels come through unscaled.
    palette_apply();
  });
  EXPECT_EQ(hardware(m, 4), (Rgb{3, 0, 15}));
}

TEST(PaletteApply, WritesEntryRedGreenBlueThroughThePorts) {
  Machine m;
  std::vector<pc98::TraceEvent> events;
  run_as_program(m, [&] {
    screen_open();
    load_logo_palette();
    // Recording starts after screen_open, which applies the default palette itself; its port
    // writes would otherwise be counted too.
    record_trace(m, events);
    palette_apply();
  });
  const auto outs = events_named(events, "out");
  // An assertion that ends the test, since the loop below indexes 64 events: 16 entries of four
  // writes each.
  ASSERT_EQ(outs.size(), 64u);
  for (int i = 0; i < 16; ++i) {
    // Index first, then red, green and blue; the port numbers do not rise in that order.
    const int expected[4][2] = {
        {0xA8, i}, {0xAC, kLogo[i][0]}, {0xAA, kLogo[i][1]}, {0xAE, kLogo[i][2]}};
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(*outs[static_cast<size_t>(4 * i + j)].num("port"), expected[j][0]);
      EXPECT_EQ(*outs[static_cast<size_t>(4 * i + j)].num("value"), expected[j][1]);
      // palette_apply's own event is at depth 0, so its port writes lie one level deeper.
      EXPECT_EQ(outs[static_cast<size_t>(4 * i + j)].depth, 1);
    }
  }
}

// What a fade shows: the tone of every palette_apply and the retraces it took.
struct FadeRun {
  std::vector<int64_t> tones;
  std::vector<uint32_t> shown_at;  // vsync of every palette_apply
  uint32_t retraces = 0;
  int16_t tone_after = 0;
  uint64_t sleeps = 0;
  bool waited_before_first_step = false;
};

FadeRun run_fade(bool from_white, int n, bool hooked) {
  Machine m;
  FadeRun run;
  std::vector<pc98::TraceEvent> events;
  run_as_program(m, [&] {
    screen_open();
    load_logo_palette();
    // Hooked before recording starts, so that the fade's own event is events[0] and its opening
    // wait events[1], as waited_before_first_step expects.
    if (hooked) retrace_hook();
    record_trace(m, events);
    const uint32_t start = m.vsync_count();
    if (from_white) {
      fade_from_white(n);
    } else {
      fade_to_black(n);
    }
    run.retraces = m.vsync_count() - start;
    run.tone_after = PaletteTone;
    if (hooked) retrace_unhook();
  });
  for (const auto& ev : events)
    if (ev.op == "palette_apply") {
      run.tones.push_back(*ev.num("tone"));
      run.shown_at.push_back(ev.vsync);
    }
  run.waited_before_first_step = events.size() > 2 && events[1].op == "retrace_wait";
  run.sleeps = m.clock.sleeps();
  return run;
}

// The last step above the target is followed by the target itself, however short the remaining
// distance: 200, 194 … 104, 100 or 100, 94 … 4, 0. Both have 17 steps and one final tone.
std::vector<int64_t> steps(int from, int to) {
  std::vector<int64_t> t;
  for (int v = from; v > to; v -= 6) t.push_back(v);
  t.push_back(to);
  return t;
}

TEST(Fades, ToneSequencesAndRetraceCounts) {
  struct Case {
    bool from_white;
    int n;
    bool hooked;
    uint32_t retraces;
  };
  // Retraces are 1 + 17 * n: the opening wait plus 17 holds, so n = 2 gives 35 and n = 1 gives 18.
  // Zero or a negative n leaves only the opening wait, and hooking changes none of the counts.
  const Case cases[] = {
      {true, 2, false, 35}, {true, 2, true, 35}, {false, 1, false, 18}, {false, 1, true, 18},
      {true, 0, false, 1},  {false, 0, true, 1}, {false, -3, false, 1}, {true, 1, false, 18},
  };
  for (const Case& c : cases) {
    const FadeRun run = run_fade(c.from_white, c.n, c.hooked);
    const auto expected = c.from_white ? steps(200, 100) : steps(100, 0);
    SCOPED_TRACE(std::string(c.from_white ? "fade_from_white(" : "fade_to_black(") +
                 std::to_string(c.n) + (c.hooked ? ") hooked" : ")"));
    EXPECT_EQ(run.tones.size(), 18u);
    EXPECT_EQ(run.tones, expected);
    EXPECT_EQ(run.retraces, c.retraces);
    EXPECT_EQ(run.tone_after, c.from_white ? 100 : 0);
    EXPECT_TRUE(run.waited_before_first_step);
    // Each of the 17 steps is held n retraces; the last tone follows the 17th hold.
    const int hold = c.n > 0 ? c.n : 0;
    for (size_t i = 1; i < run.shown_at.size(); ++i)
      EXPECT_EQ(run.shown_at[i] - run.shown_at[i - 1], static_cast<uint32_t>(hold)) << i;
    EXPECT_EQ(run.sleeps, 0u) << "virtual time never sleeps";
  }
}

TEST(Fades, EndWithTheTableAtItsTrueColoursOrBlack) {
  Machine m;
  std::vector<Rgb> after_white, after_black;
  run_as_program(m, [&] {
    screen_open();
    load_logo_palette();
    fade_from_white(0);
    // Read between the two fades, because fade_to_black overwrites the same registers.
    for (int i = 0; i < 16; ++i) after_white.push_back(hardware(m, i));
    fade_to_black(0);
    for (int i = 0; i < 16; ++i) after_black.push_back(hardware(m, i));
  });
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(after_white[static_cast<size_t>(i)], (Rgb{kLogo[i][0], kLogo[i][1], kLogo[i][2]}));
    EXPECT_EQ(after_black[static_cast<size_t>(i)], (Rgb{0, 0, 0}));
  }
}

TEST(PaletteState, EveryProgramStartsWithTheDefaultTableAtToneOneHundred) {
  Machine m;
  run_as_program(m, [] {
    PaletteTone = 3;
    load_logo_palette();
  });
  int16_t tone = 0;
  uint8_t red1 = 0;
  // The second program reads before setting anything, so it sees only what the reset left. Entry 2
  // tells the palettes apart: its red is 7 * 16 by default but 5 * 16 in the logo palette.
  run_as_program(m, [&] {
    tone = PaletteTone;
    red1 = PaletteTable[2][0];
  });
  EXPECT_EQ(tone, 100);
  EXPECT_EQ(red1, 7 * 16);
}

}  // namespace
