// Frame pacing on the model: the once-a-second adjustment, the slowness indicator, the waits.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "opening/opening.h"
#include "opening/state.h"
#include "opening/test_machine.h"

namespace {

using opening::state;
using opening::testing::run_on_machine;

// Asks the model's clock directly, with the same call as clock_read, so the governor's two seconds
// stay untouched.
uint16_t dos_seconds(pc98::Machine& m) {
  pc98::Regs r;
  r.ax = 0x2C00;
  m.int21(r);
  return r.dh();
}

// Characters (two bytes a cell) and attributes of cells 75 ... 78 of row 24.
struct Indicator {
  std::array<uint8_t, 8> chars;
  std::array<uint8_t, 4> attrs;
};

// Copies the four cells out of text memory. The attribute of a cell lies at the same offset as its
// character, kAttrOffset further on.
Indicator read_indicator(const pc98::Machine& m) {
  Indicator ind{};
  for (int i = 0; i < 4; ++i) {
    const int off = pc98::TextMemory::cell_offset(75 + i, 24);
    ind.chars[2 * i] = m.tvram.bytes[off];
    ind.chars[2 * i + 1] = m.tvram.bytes[off + 1];
    ind.attrs[i] = m.tvram.bytes[pc98::TextMemory::kAttrOffset + off];
  }
  return ind;
}

// "お" is JIS 242Ah and "も" 2462h; a kanji takes a left and a right cell.
constexpr std::array<uint8_t, 8> kSlowChars = {0x04, 0x2A, 0x84, 0x2A, 0x04, 0x62, 0x84, 0x62};
constexpr std::array<uint8_t, 8> kBlankChars = {0x20, 0, 0x20, 0, 0x20, 0, 0x20, 0};

enum class Shown { nothing, blanks, slow };

// Gathered while the machine is running, so that the checks can follow after the run.
struct PaceResult {
  int8_t delay_after;
  int8_t count_after;
  uint32_t retraces;
  int text_writes;
  Indicator indicator;
};

// One machine serves every case of a test, and its clock may move on between them, which is why
// pace reads the second afresh each time.
class PacingTest : public ::testing::Test {
 protected:
  // One frame_pace with the governor as given; a new second when new_second, else the same one.
  PaceResult pace(int8_t frame_count, int8_t delay, bool new_second) {
    PaceResult res{};
    run_on_machine(machine, [&] {
      const uint16_t now = dos_seconds(machine);
      state.governor.frame_count = frame_count;
      state.governor.retrace_delay = delay;
      // clock_read moves this value to previous_second, so it is the one frame_pace compares with
      // the clock. Only inequality matters there: at second 59 the planted value is 0, and that
      // still reads as a new second.
      state.governor.clock_second = new_second ? static_cast<uint16_t>((now + 1) % 60) : now;
      int writes = 0;
      machine.trace.set_sink([&](const pc98::TraceEvent& ev) {
        if (ev.depth == 0 && (ev.op == "text_write_attr" || ev.op == "text_write")) ++writes;
      });
      const uint32_t vsync = machine.vsync_count();
      opening::frame_pace();
      res.retraces = machine.vsync_count() - vsync;
      // The sink refers to the local writes, while the machine outlives this block, so it must be
      // removed before the block ends.
      machine.trace.set_sink(nullptr);
      res.delay_after = state.governor.retrace_delay;
      res.count_after = state.governor.frame_count;
      res.text_writes = writes;
      res.indicator = read_indicator(machine);
      EXPECT_EQ(state.governor.previous_second,
                new_second ? static_cast<uint16_t>((now + 1) % 60) : now);
      EXPECT_EQ(state.governor.clock_second, now);
    });
    return res;
  }

  pc98::Machine machine;
};

TEST_F(PacingTest, NewSecondMovesTheDelayAndWritesTheIndicator) {
  // frame_count at a new second is the number of frames of the past second minus one.
  struct Case {
    int frames_in_second;
    int8_t delay_before, delay_after;
    Shown shown;
  };
  // The rows show a target rate of 16. 17 frames leave a count of 16 and the delay stays; 18 raise
  // it, 16 lower it. For the indicator, 13 frames give 12 + 4 = 16, not below the target, so
  // blanks; 12 give 11 + 4 = 15, so the slow text. A delay of 0 is not lowered further.
  const Case cases[] = {
      {17, 4, 4, Shown::blanks},  {18, 4, 5, Shown::blanks}, {16, 4, 3, Shown::blanks},
      {13, 4, 3, Shown::blanks},  {12, 4, 3, Shown::slow},   {1, 4, 3, Shown::slow},
      {12, 0, 0, Shown::slow},    {16, 0, 0, Shown::blanks}, {40, 0, 1, Shown::blanks},
      {128, 3, 4, Shown::blanks},  // a count stopped at 127 still reads as a fast second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("frames " + std::to_string(c.frames_in_second) + " delay " +
                 std::to_string(c.delay_before));
    // The frame that meets the new second resets the count to 0 without counting itself, so a
    // second of 17 frames ends with a count of 16.
    const PaceResult r = pace(static_cast<int8_t>(c.frames_in_second - 1), c.delay_before, true);
    EXPECT_EQ(r.delay_after, c.delay_after);
    EXPECT_EQ(r.count_after, 0);
    // The wait already uses the adjusted delay.
    EXPECT_EQ(r.retraces, static_cast<uint32_t>(c.delay_after));
    EXPECT_EQ(r.text_writes, 1);
    if (c.shown == Shown::slow) {
      EXPECT_EQ(r.indicator.chars, kSlowChars);
      EXPECT_EQ(r.indicator.attrs, (std::array<uint8_t, 4>{7, 7, 7, 7}));
    } else {
      EXPECT_EQ(r.indicator.chars, kBlankChars);
      EXPECT_EQ(r.indicator.attrs, (std::array<uint8_t, 4>{5, 5, 5, 5}));
    }
  }
}

TEST_F(PacingTest, SameSecondCountsAndWaitsWithoutTouchingTheText) {
  struct Case {
    int8_t count_before, count_after, delay;
  };
  // The last two rows reach the ceiling: 126 goes to 127, and 127 stays there instead of wrapping.
  const Case cases[] = {{0, 1, 3}, {17, 18, 4}, {126, 127, 0}, {127, 127, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count_before));
    const PaceResult r = pace(c.count_before, c.delay, false);
    EXPECT_EQ(r.count_after, c.count_after);
    EXPECT_EQ(r.delay_after, c.delay);
    EXPECT_EQ(r.retraces, static_cast<uint32_t>(c.delay));
    EXPECT_EQ(r.text_writes, 0);
  }
}

// A run starts with clock_second at 0, so a clock at 30 reads as a new second. The starting count
// of 18 is above the target of 16, which takes the delay from 5 to 6.
TEST(PacingStart, FirstCallOfARunRaisesTheDelayAndWritesTheBlanks) {
  pc98::Machine machine;  // DOS clock at 12:00:30
  run_on_machine(machine, [&] {
    const uint32_t vsync = machine.vsync_count();
    opening::frame_pace();
    EXPECT_EQ(state.governor.retrace_delay, 6);
    EXPECT_EQ(state.governor.frame_count, 0);
    EXPECT_EQ(machine.vsync_count() - vsync, 6u);
    const Indicator ind = read_indicator(machine);
    EXPECT_EQ(ind.chars, kBlankChars);
    EXPECT_EQ(ind.attrs, (std::array<uint8_t, 4>{5, 5, 5, 5}));
  });
}

// Here the clock's 0 equals the starting clock_second, so the first call sees no new second: the
// count goes from 18 to 19 and the delay stays at 5.
TEST(PacingStart, FirstCallAtSecondZeroCountsOnFromEighteen) {
  pc98::Config config;
  config.clock_s = 0;
  pc98::Machine machine(config);
  run_on_machine(machine, [&] {
    std::vector<std::string> ops;
    machine.trace.set_sink([&](const pc98::TraceEvent& ev) {
      if (ev.depth == 0) ops.push_back(ev.op);
    });
    opening::frame_pace();
    machine.trace.set_sink(nullptr);
    EXPECT_EQ(state.governor.retrace_delay, 5);
    EXPECT_EQ(state.governor.frame_count, 19);
    for (const std::string& op : ops) EXPECT_NE(op, "text_write_attr");
  });
}

TEST(PacingClock, ClockReadKeepsTheSecondsOfTheLastTwoReads) {
  pc98::Machine machine;
  run_on_machine(machine, [&] {
    opening::clock_read();
    // The first read has no earlier one behind it, so the starting 0 moves into previous_second.
    EXPECT_EQ(state.governor.previous_second, 0);
    EXPECT_EQ(state.governor.clock_second, 30);
    // Past the next change of second.
    while (dos_seconds(machine) == 30) machine.wait_retrace();
    opening::clock_read();
    EXPECT_EQ(state.governor.previous_second, 30);
    EXPECT_EQ(state.governor.clock_second, 31);
  });
}

}  // namespace
