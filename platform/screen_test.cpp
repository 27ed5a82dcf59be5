/*
 * Checks the drawing and screen operations by reading pixels, registers, trace events and the
 * clock after a program has run. Box and page tests look at single pixels on either page, so a
 * write to the wrong page shows up. Pattern tests share one generated picture, and the trace tests
 * fix both the order and the nesting of the steps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"
#include "platform/kit_testing.h"
#include "platform/platform.h"

namespace {

using kx98::testing::events_named;
using kx98::testing::record_trace;
using kx98::testing::run_as_program;
using pc98::Machine;

int colour_at(const Machine& m, int page, int x, int y) {
  return m.gfx.pixel(page, x, y);
}

TEST(BoxFill, InclusiveEndsAndClippingToTheScreen) {
  // The box takes byte columns and the expectation takes pixels: x1 = 2 and x2 = 3 become 2 * 8 =
  // 16 to 3 * 8 + 7 = 31. Where nothing may be drawn, left 1 and right 0 make the inside test
  // false for every pixel.
  struct Case {
    int16_t x1, y1, x2, y2;
    int left, top, right, bottom;  // expected pixel rectangle, inclusive; left > right: none
  };
  const Case cases[] = {
      {2, 16, 3, 31, 16, 16, 31, 31},           // one tile: both ends inclusive
      {0, 0, 0, 0, 0, 0, 7, 0},                 // one byte of one line
      {79, 399, 79, 399, 632, 399, 639, 399},   // last byte of the last line
      {-5, -20, 1, 2, 0, 0, 15, 2},             // clipped at the top left
      {78, 390, 200, 800, 624, 390, 639, 399},  // clipped at the bottom right
      {-10, 10, -1, 20, 1, 0, 0, 0},            // wholly left of the screen
      {80, 10, 90, 20, 1, 0, 0, 0},             // wholly right of it
      {5, 400, 6, 401, 1, 0, 0, 0},             // below it
      {6, 10, 5, 20, 1, 0, 0, 0},               // x1 past x2: nothing
  };
  for (const Case& c : cases) {
    // A new machine for each case, so earlier boxes cannot hide a missing pixel.
    Machine m;
    run_as_program(m, [&] { box_fill(c.x1, c.y1, c.x2, c.y2, 13); });
    int wrong = 0;
    // Stops after three wrong pixels, so one bad case does not report up to 256,000 failures.
    for (int y = 0; y < 400 && wrong < 3; ++y)
      for (int x = 0; x < 640 && wrong < 3; ++x) {
        const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        if (colour_at(m, 0, x, y) != (inside ? 13 : 0)) {
          ++wrong;
          ADD_FAILURE() << "box_fill(" << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2
                        << ") pixel " << x << "," << y;
        }
      }
  }
}

TEST(BoxFill, DrawsOnTheDrawingPageOnly) {
  Machine m;
  run_as_program(m, [] {
    set_draw_page(1);
    box_fill(0, 0, 79, 399, 9);
    set_draw_page(0);
    box_fill(10, 10, 10, 10, 3);
  });
  EXPECT_EQ(colour_at(m, 1, 0, 0), 9);
  EXPECT_EQ(colour_at(m, 1, 639, 399), 9);
  // Byte column 10 begins at pixel 80.
  EXPECT_EQ(colour_at(m, 0, 80, 10), 3);
  EXPECT_EQ(colour_at(m, 0, 0, 0), 0);
}

TEST(Screen, OpenGivesSixteenColoursPageZeroClearAndTheDefaultPalette) {
  Machine m;
  // Filling plane 2 alone gives colour 4, the value still expected on page 1 after opening.
  m.gfx.write_page(0).page()[2].fill(0xFF);  // leftovers on both pages
  m.gfx.write_page(1).page()[2].fill(0xFF);
  m.gfx.display_on = false;
  run_as_program(m, [] {
    // Page 1, a changed tone and a changed table entry are set first, so the checks fail if
    // screen_open leaves any of them alone.
    set_show_page(1);
    set_draw_page(1);
    PaletteTone = 37;
    PaletteTable[3][0] = 0;
    screen_open();
    EXPECT_EQ(PaletteTone, 100);
  });
  EXPECT_TRUE(m.gfx.analog);
  EXPECT_TRUE(m.gfx.display_on);
  EXPECT_EQ(m.gfx.display_page, 0);
  EXPECT_EQ(m.gfx.draw_page, 0);
  EXPECT_EQ(colour_at(m, 0, 320, 200), 0);
  EXPECT_EQ(colour_at(m, 1, 320, 200), 4) << "only page 0 is cleared";
  // The PC-9801's default colours: dim 0-7, grey, bright 9-15.
  EXPECT_EQ(m.palette.rgb(0, true), 0x000000u);
  // Bit 0 is blue, bit 1 red and bit 2 green, while bit 3 makes them bright: 3 is blue and red,
  // 770077h, and 12 is bright green, 00FF00h. Colour 8 is the exception, grey instead of black.
  EXPECT_EQ(m.palette.rgb(1, true), 0x000077u);
  EXPECT_EQ(m.palette.rgb(3, true), 0x770077u);
  EXPECT_EQ(m.palette.rgb(6, true), 0x777700u);
  EXPECT_EQ(m.palette.rgb(8, true), 0x444444u);
  EXPECT_EQ(m.palette.rgb(12, true), 0x00FF00u);
  EXPECT_EQ(m.palette.rgb(15, true), 0xFFFFFFu);
}

TEST(Screen, CloseStopsTheDisplayAndGoesBackToEightColours) {
  Machine m;
  run_as_program(m, [] {
    screen_open();
    set_draw_page(0);
    box_fill(0, 0, 79, 399, 7);
    // Page 1 is shown and selected at the end, so closing has to go back to page 0 by itself. Its
    // fill of 7 must survive, as only page 0 is cleared.
    set_show_page(1);
    set_draw_page(1);
    box_fill(0, 0, 79, 399, 7);
    screen_close();
  });
  EXPECT_FALSE(m.gfx.analog);
  EXPECT_FALSE(m.gfx.display_on);
  EXPECT_EQ(m.gfx.display_page, 0);
  EXPECT_EQ(m.gfx.draw_page, 0);
  EXPECT_EQ(colour_at(m, 0, 100, 100), 0);
  EXPECT_EQ(colour_at(m, 1, 100, 100), 7);
  EXPECT_EQ(m.palette.digital, pc98::Palette::kDigitalDefault);
  EXPECT_EQ(m.palette.rgb(2, false), 0xFF0000u);
}

TEST(Screen, PageClearClearsTheWholeDrawingPage) {
  Machine m;
  run_as_program(m, [] {
    set_draw_page(1);
    box_fill(0, 0, 79, 399, 15);
    set_draw_page(0);
    box_fill(0, 0, 79, 399, 15);
    set_draw_page(1);
    page_clear();
  });
  for (int y : {0, 199, 399})
    for (int x : {0, 320, 639}) {
      EXPECT_EQ(colour_at(m, 1, x, y), 0);
      EXPECT_EQ(colour_at(m, 0, x, y), 15);
    }
}

// A 32 x 32 picture: colour 0 in the left half, colour 12 in the right half of every line.
std::vector<uint8_t> half_picture() {
  // Four planes of 32 lines with 4 bytes each make 512 bytes, stored one whole plane after the
  // other.
  std::vector<uint8_t> planes(512, 0);
  for (int line = 0; line < 32; ++line) {
    for (int k : {2, 3})  // 12 = planes 2 and 3
      for (int b : {2, 3}) planes[static_cast<size_t>(128 * k + 4 * line + b)] = 0xFF;
  }
  return planes;
}

TEST(Patterns, DefinedInOrderDrawnByNumberAndFreshAtEveryProgramStart) {
  Machine m;
  const auto pic = half_picture();
  std::vector<int> numbers;
  run_as_program(m, [&] {
    for (int k = 0; k < 3; ++k) numbers.push_back(pattern_define(0x0420, pic.data(), 0));
    box_fill(0, 0, 79, 399, 5);
    pattern_draw(64, 100, 2);
    pattern_draw(64, 200, 7);  // never registered: nothing drawn
  });
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(colour_at(m, 0, 64, 100), 5) << "colour 0 of the picture is transparent";
  EXPECT_EQ(colour_at(m, 0, 79, 131), 5);
  EXPECT_EQ(colour_at(m, 0, 80, 100), 12);
  EXPECT_EQ(colour_at(m, 0, 95, 131), 12);
  EXPECT_EQ(colour_at(m, 0, 96, 100), 5);
  EXPECT_EQ(colour_at(m, 0, 80, 132), 5);
  EXPECT_EQ(colour_at(m, 0, 80, 200), 5);

  numbers.clear();
  // A second program on the same machine gets number 0 again, as patterns do not outlast the
  // program that defined them.
  run_as_program(m, [&] { numbers.push_back(pattern_define(0x0420, pic.data(), 0)); });
  EXPECT_EQ(numbers, (std::vector<int>{0}));
}

TEST(Patterns, FailureIsMinusOneAndLaterDefinitionsStillWork) {
  Machine m;
  const auto pic = half_picture();
  std::vector<int> numbers;
  run_as_program(m, [&] {
    int n;
    while ((n = pattern_define(0x0420, pic.data(), 0)) >= 0) numbers.push_back(n);
    // Keeps the failing result too, so the list reads 0, 1, 2 and so on, then -1, then the number
    // of the small pattern.
    numbers.push_back(n);
    numbers.push_back(pattern_define(0x0101, pic.data(), 0));  // 5 bytes still fit
  });
  ASSERT_GE(numbers.size(), 3u);
  EXPECT_EQ(numbers[numbers.size() - 2], -1);
  // A failed definition uses up no number. With three successes the list would be 0, 1, 2, -1, 3:
  // five entries, and the last is 5 - 2 = 3.
  EXPECT_EQ(numbers.back(), static_cast<int>(numbers.size()) - 2);
}

TEST(ScreenTrace, OperationsAreTracedWithTheirArgumentsAndNesting) {
  Machine m;
  std::vector<pc98::TraceEvent> events;
  record_trace(m, events);
  const auto pic = half_picture();
  run_as_program(m, [&] {
    // Called on the machine directly, so it moves the clock to the first retrace without adding an
    // event of its own.
    m.wait_retrace();
    pattern_define(0x0420, pic.data(), 0);
    pattern_draw(75, 0, 0);
    box_fill(2, 16, 3, 31, 4);
    set_show_page(1);
  });
  ASSERT_EQ(events.size(), 5u);
  // The size 1056 is 0420h. The time stays the same in all five events, as drawing takes no time
  // in the default configuration.
  EXPECT_EQ(to_json(events[0]),
            "{\"t\":17724,\"vsync\":1,\"op\":\"pattern_define\",\"size\":1056,\"transparent\":0,"
            "\"n\":0}");
  EXPECT_EQ(to_json(events[1]),
            "{\"t\":17724,\"vsync\":1,\"op\":\"pattern_draw\",\"x\":75,\"y\":0,\"n\":0}");
  EXPECT_EQ(to_json(events[2]),
            "{\"t\":17724,\"vsync\":1,\"op\":\"box_fill\",\"x1\":2,\"y1\":16,\"x2\":3,\"y2\":31,"
            "\"colour\":4}");
  EXPECT_EQ(to_json(events[3]), "{\"t\":17724,\"vsync\":1,\"op\":\"set_show_page\",\"p\":1}");
  EXPECT_EQ(to_json(events[4]),
            "{\"t\":17724,\"vsync\":1,\"op\":\"out\",\"port\":164,\"value\":1,\"depth\":1}");
}

TEST(ScreenTrace, ScreenOpenShowsItsStepsOneLevelDown) {
  Machine m;
  std::vector<pc98::TraceEvent> events;
  record_trace(m, events);
  run_as_program(m, [] { screen_open(); });
  // One event for screen_open itself and six for its direct steps.
  ASSERT_GE(events.size(), 7u);
  EXPECT_EQ(events[0].op, "screen_open");
  EXPECT_EQ(events[0].depth, 0);
  std::vector<std::string> steps;
  for (const auto& ev : events)
    if (ev.depth == 1)
      steps.push_back(ev.op == "out" ? "out " + std::to_string(*ev.num("port")) + "=" +
                                           std::to_string(*ev.num("value"))
                                     : ev.op);
  // Mode, shown page, drawing page, clearing, display start and palette, in that order. Port
  // writes are listed as port=value in decimal, so 164 is A4h.
  EXPECT_EQ(steps, (std::vector<std::string>{"out 106=1", "out 164=0", "out 166=0", "page_clear",
                                             "out 162=13", "palette_apply"}));
  // The palette writes are the nested operation's own.
  for (const auto& ev : events_named(events, "out"))
    if (*ev.num("port") >= 0xA8) {
      // Ports from A8h up take the palette, written inside palette_apply, which is itself inside
      // screen_open: two levels down.
      EXPECT_EQ(ev.depth, 2);
    }
}

// The box, the pattern and the page clearing cost 1000 microseconds each, 3000 in all. Defining a
// pattern and selecting a page add nothing.
TEST(DrawingCost, EachDrawingOperationChargesTheProfileCost) {
  pc98::Config c;
  c.op_cost_us = 1000;
  Machine m(c);
  const auto pic = half_picture();
  run_as_program(m, [&] {
    pattern_define(0x0420, pic.data(), 0);
    box_fill(0, 0, 1, 1, 1);
    pattern_draw(0, 0, 0);
    page_clear();
    set_draw_page(1);  // a register write, not drawing
  });
  EXPECT_EQ(m.now_us(), 3000u);
}

}  // namespace
