// The motion rules of one frame: landing, floor, release, sparks, and the end of the loop.
#include <gtest/gtest.h>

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

struct Draw {
  int x, y, n;
};

// Runs exactly one frame (a key is waiting at its poll) from the given state of letter 0; all
// other letters stay far above the screen.
struct OneFrame {
  pc98::Machine machine;
  std::vector<Draw> draws;
  int flips = 0;

  void run(uint8_t frame, int16_t height, int16_t velocity, int16_t next = 0) {
    run_on_machine(machine, [&] {
      opening::art_setup();
      for (auto& m : state.letters) m = {-30000, 0};
      state.letters[0] = {height, velocity};
      state.demo_frame = frame;
      state.sparks.next = next;
      state.sparks.slot[next] = {400, 300, 2};  // still shown: taken all the same
      machine.keyboard.push(0x1C, 0x0D);
      machine.trace.set_sink([&](const pc98::TraceEvent& ev) {
        if (ev.depth != 0) return;
        if (ev.op == "pattern_draw") {
          draws.push_back({static_cast<int>(*ev.num("x")), static_cast<int>(*ev.num("y")),
                           static_cast<int>(*ev.num("n"))});
        } else if (ev.op == "set_show_page") {
          ++flips;
        }
      });
      opening::frame_loop();
      machine.trace.set_sink(nullptr);
    });
  }
};

TEST(LetterMotion, OneFrameFollowsTheLandingFloorAndReleaseRules) {
  struct Case {
    uint8_t frame;
    int16_t height, velocity;
    int16_t height_after, velocity_after;
    bool spark;
  };
  const Case cases[] = {
      // Landings below the floor before the release frame (70 for letter 0).
      {0, 212, 32, 172, -8, true},
      {0, 211, 31, 173, -7, true},
      {0, 187, 7, 179, -1, true},
      {0, 183, 3, 180, 0, true},
      {0, 182, 2, 180, 0, true},
      {0, 181, 1, 180, 0, true},
      {69, 200, 5, 179, -1, true},
      {0, 190, 0, 180, 0, false},  // no speed, no spark
      {0, 185, -4, 181, 1, false},
      // On the floor exactly, up to the release frame: no gravity.
      {59, 180, 3, 183, 3, false},
      {0, 180, -3, 177, -3, false},
      {70, 180, 0, 180, 0, false},
      // Released: gravity only, no landing.
      {71, 180, 0, 182, 2, false},
      {70, 200, 5, 207, 7, false},
      {100, 400, 40, 442, 42, false},
      // In the air.
      {0, 100, 10, 112, 12, false},
      {0, -20, 13, -5, 15, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("frame " + std::to_string(c.frame) + " height " + std::to_string(c.height) +
                 " velocity " + std::to_string(c.velocity));
    OneFrame one;
    one.run(c.frame, c.height, c.velocity, 5);
    EXPECT_EQ(state.letters[0].height, c.height_after);
    EXPECT_EQ(state.letters[0].velocity, c.velocity_after);
    EXPECT_EQ(state.demo_frame, c.frame + 1);
    EXPECT_EQ(one.flips, 1);
    // Letter 0 is drawn where it stood at the start of the frame, if it is on screen.
    const bool on_screen = c.height >= 0 && c.height <= 367;
    int letter_draws = 0, spark_draws = 0;
    for (const Draw& d : one.draws) {
      if (d.n == 11) {
        ++letter_draws;
        EXPECT_EQ(d.x, 75);
        EXPECT_EQ(d.y, c.height);
      } else if (d.n == 15) {
        ++spark_draws;
        EXPECT_EQ(d.x, c.spark ? 65 : 400);
        EXPECT_EQ(d.y, c.spark ? c.height + 4 : 300);
      }
    }
    EXPECT_EQ(letter_draws, on_screen ? 1 : 0);
    // A landing spark takes the slot whatever its life; either spark is drawn once, with 15.
    ASSERT_EQ(spark_draws, 1);
    EXPECT_EQ(state.sparks.next, c.spark ? 6 : 5);
    EXPECT_EQ(state.sparks.slot[5].life, 1);
    EXPECT_EQ(state.sparks.slot[5].x, c.spark ? 65 : 400);
    EXPECT_EQ(state.sparks.slot[5].y, c.spark ? c.height + 4 : 300);
  }
}

TEST(LetterMotion, SparkRingWrapsFromTheLastSlotToTheFirst) {
  OneFrame one;
  one.run(0, 200, 32, 15);
  EXPECT_EQ(state.sparks.next, 0);
  EXPECT_EQ(state.sparks.slot[15].y, 204);
  EXPECT_EQ(state.sparks.slot[15].life, 1);
}

TEST(LetterMotion, SparksAreDrawnInSlotOrderWithPictureThirteenPlusLife) {
  pc98::Machine machine;
  std::vector<Draw> draws;
  run_on_machine(machine, [&] {
    opening::art_setup();
    for (auto& m : state.letters) m = {-30000, 0};
    state.sparks.slot[3] = {300, 200, 1};
    state.sparks.slot[1] = {100, 200, 2};
    machine.keyboard.push(0x1C, 0x0D);
    machine.trace.set_sink([&](const pc98::TraceEvent& ev) {
      if (ev.depth == 0 && ev.op == "pattern_draw") {
        draws.push_back({static_cast<int>(*ev.num("x")), static_cast<int>(*ev.num("y")),
                         static_cast<int>(*ev.num("n"))});
      }
    });
    opening::frame_loop();
    machine.trace.set_sink(nullptr);
  });
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].x, 100);
  EXPECT_EQ(draws[0].n, 15);
  EXPECT_EQ(draws[1].x, 300);
  EXPECT_EQ(draws[1].n, 14);
  EXPECT_EQ(state.sparks.slot[1].life, 1);
  EXPECT_EQ(state.sparks.slot[3].life, 0);
}

TEST(LetterMotion, LoopEndsAfterTheFrameThatReachesOneHundredAndTwenty) {
  struct Case {
    uint8_t start;
    int frames;
  };
  const Case cases[] = {{119, 1}, {115, 5}};
  for (const Case& c : cases) {
    pc98::Machine machine;
    run_on_machine(machine, [&] {
      opening::art_setup();
      opening::letters_start();
      state.demo_frame = c.start;
      int flips = 0;
      machine.trace.set_sink([&](const pc98::TraceEvent& ev) {
        if (ev.depth == 0 && ev.op == "set_show_page") ++flips;
      });
      opening::frame_loop();
      machine.trace.set_sink(nullptr);
      EXPECT_EQ(flips, c.frames) << int{c.start};
      EXPECT_EQ(state.demo_frame, 120);
    });
  }
}

}  // namespace
