#include "machine/screen_tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "machine/console.h"
#include "machine/font.h"
#include "machine/graphics.h"
#include "machine/machine.h"
#include "machine/palette.h"
#include "machine/text_memory.h"

namespace pc98 {
namespace {

// The devices a screen is made of, with a tracker that has composed them once.
struct Scene {
  Graphics gfx;
  Palette palette;
  TextMemory tvram;
  Console console;
  uint32_t vsync = 0;

  ScreenSources sources() const { return ScreenSources{gfx, palette, tvram, console, vsync}; }

  void set_pixel(int page, int x, int y, int colour) {
    const int offset = y * Graphics::kBytesPerLine + x / 8;
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    Graphics::PageWrite w = gfx.write_page(page);
    for (int k = 0; k < 4; ++k) {
      uint8_t& b = w.page()[k][offset];
      b = static_cast<uint8_t>(colour >> k & 1 ? b | bit : b & ~bit);
    }
  }
  void put(int col, int row, uint8_t b0, uint8_t b1, uint8_t attr) {
    const int off = TextMemory::cell_offset(col, row);
    tvram.bytes[off] = b0;
    tvram.bytes[off + 1] = b1;
    tvram.bytes[off + TextMemory::kAttrOffset] = attr;
  }
};

// A scene with something of everything: a picture on both pages, analog colours, text, the
// cursor hidden (cases that want it show it).
void base_scene(Scene& s) {
  s.gfx.analog = true;
  for (int i = 0; i < 16; ++i)
    s.palette.analog[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(15 - i), 7};
  for (int x = 0; x < 640; x += 3) s.set_pixel(0, x, x % 400, x % 16);
  for (int x = 0; x < 640; x += 5) s.set_pixel(1, x, (x * 3) % 400, 15 - x % 16);
  s.put(2, 1, 'A', 0, 0xE1);
  s.put(3, 1, 'B', 0, 0x45);
  s.console.cursor_visible = false;
  s.console.cursor_x = 10;
  s.console.cursor_y = 4;
}

// Pixels of a text cell in 25-line mode.
ScreenRect cell(int col, int row, int row_h = 16) {
  return ScreenRect{col * 8, row * row_h, col * 8 + 7, row * row_h + row_h - 1};
}
ScreenRect cells(int col0, int row0, int col1, int row1) {
  ScreenRect r = cell(col0, row0);
  r.add(cell(col1, row1));
  return r;
}

// The first pixel where before and after differ outside r, as text; empty when none does.
std::string changed_outside(const Screen& before, const Screen& after, const ScreenRect& r) {
  for (int y = 0; y < Screen::kHeight; ++y)
    for (int x = 0; x < Screen::kWidth; ++x) {
      const bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
      if (!inside && before.at(x, y) != after.at(x, y))
        return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  return "";
}

struct ChangeCase {
  const char* name;
  std::function<void(Scene&)> prepare;  // after base_scene, before the first update
  std::function<void(Scene&)> change;
  ScreenRect marked;  // what the update after the change reports; empty: nothing
};

// The shared font, which every tracker composes with.
template <class Base>
class WithFont : public Base {
 protected:
  void SetUp() override {
    std::string error;
    font_ = Font::shared(&error);
    ASSERT_NE(font_, nullptr) << error;
  }
  const Font* font_ = nullptr;
};

class TrackerChange : public WithFont<::testing::TestWithParam<ChangeCase>> {};
using TrackerRows = WithFont<::testing::Test>;
using TrackerStamps = TrackerRows;
using TrackerSequence = TrackerRows;
using TrackerMachine = TrackerRows;

TEST_P(TrackerChange, MarksWhatChangedAndShowsWhatAFreshComposeShows) {
  Scene s;
  base_scene(s);
  if (GetParam().prepare) GetParam().prepare(s);
  ScreenTracker tracker(*font_);
  EXPECT_EQ(tracker.update(s.sources()), ScreenRect::whole_screen()) << "first update";
  const Screen before = tracker.screen();
  const uint64_t generation = tracker.generation();

  GetParam().change(s);
  const ScreenRect marked = tracker.update(s.sources());
  EXPECT_EQ(marked, GetParam().marked);
  EXPECT_EQ(tracker.generation(), generation + (marked.empty() ? 0 : 1));

  Screen fresh;
  compose_screen(s.sources(), *font_, fresh);
  ASSERT_EQ(tracker.screen().pixels, fresh.pixels) << "the tracked screen is what it shows";
  EXPECT_EQ(changed_outside(before, fresh, marked), "") << "a changed pixel outside the mark";
  for (size_t row = 0; row < tracker.composed_rows().size(); ++row) {
    const ScreenRect& r = tracker.composed_rows()[row];
    if (r.empty()) continue;
    EXPECT_TRUE(r.x0 >= marked.x0 && r.x1 <= marked.x1 && r.y0 >= marked.y0 && r.y1 <= marked.y1)
        << "row " << row << " outside the mark";
  }
  EXPECT_TRUE(tracker.update(s.sources()).empty()) << "nothing changed since";
}

// Changes in three text rows, at different columns: the top left and bottom right corners
// and a character between.
void change_apart(Scene& s) {
  s.set_pixel(0, 1, 1, 9);
  s.set_pixel(0, 639, 399, 9);
  s.put(40, 10, 'Q', 0, 0xE1);
}

// Row by row into the tracker's own buffer: each row's lines are what a fresh compose shows
// there, for both line modes; screen() stays as it was.
TEST_F(TrackerRows, ComposeLinesHandsEachRowAsAFreshComposeShowsIt) {
  for (const int lines : {25, 20}) {
    SCOPED_TRACE(lines);
    Scene s;
    base_scene(s);
    s.console.lines = lines;
    ScreenTracker tracker(*font_);
    tracker.update(s.sources());
    const Screen before = tracker.screen();
    change_apart(s);
    tracker.observe(s.sources());
    Screen fresh;
    compose_screen(s.sources(), *font_, fresh);
    int rows = 0;
    const ScreenRect r = tracker.compose_lines([&](const ScreenRect& row, const uint32_t* px) {
      ++rows;
      for (int y = row.y0; y <= row.y1; ++y)
        for (int x = row.x0; x <= row.x1; ++x)
          ASSERT_EQ(px[static_cast<size_t>(y - row.y0) * Screen::kWidth + x], fresh.at(x, y))
              << x << "," << y;
    });
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(r, ScreenRect::whole_screen());
    EXPECT_EQ(tracker.screen().pixels, before.pixels);
    EXPECT_TRUE(tracker.compose().empty()) << "composed already";
  }
}

// A page put back from a copy taken before (a save and restore of the machine's state) is
// seen, though its stamp is one the tracker met before: the one it had when copied.
TEST_F(TrackerStamps, APagePutBackFromACopyIsSeen) {
  Scene s;
  base_scene(s);
  ScreenTracker tracker(*font_);
  tracker.update(s.sources());
  const Graphics saved = s.gfx;
  s.set_pixel(0, 100, 50, 9);
  EXPECT_EQ(tracker.update(s.sources()), cell(12, 3));
  s.gfx = saved;
  EXPECT_EQ(tracker.update(s.sources()), cell(12, 3));
  Screen fresh;
  compose_screen(s.sources(), *font_, fresh);
  EXPECT_EQ(tracker.screen().pixels, fresh.pixels);
  EXPECT_TRUE(tracker.update(s.sources()).empty());
}

// Changes in different text rows are composed row by row, each row only as wide as its own
// changes; the rows are as high as the text rows of the line mode.
TEST_F(TrackerRows, ChangesApartAreComposedEachInItsRow) {
  for (const int lines : {25, 20}) {
    SCOPED_TRACE(lines);
    const int row_h = lines == 20 ? 20 : 16;
    Scene s;
    base_scene(s);
    s.console.lines = lines;
    ScreenTracker tracker(*font_);
    tracker.update(s.sources());
    change_apart(s);
    tracker.update(s.sources());
    ScreenRows rows{};
    rows[0] = cell(0, 0, row_h);
    rows[10] = cell(40, 10, row_h);
    rows[static_cast<size_t>(lines - 1)] = cell(79, lines - 1, row_h);
    EXPECT_EQ(tracker.composed_rows(), rows);
    Screen fresh;
    compose_screen(s.sources(), *font_, fresh);
    EXPECT_EQ(tracker.screen().pixels, fresh.pixels);
  }
}

const ScreenRect kNone{};
const ScreenRect kWhole = ScreenRect::whole_screen();

auto show_cursor = [](Scene& s) { s.console.cursor_visible = true; };

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackerChange,
    ::testing::Values(
        // Graphics of the shown page: the byte columns and lines written, out to whole cells.
        ChangeCase{"pixel_on_shown_page", nullptr, [](Scene& s) { s.set_pixel(0, 100, 50, 9); },
                   cell(12, 3)},
        ChangeCase{"pixels_far_apart", nullptr,
                   [](Scene& s) {
                     s.set_pixel(0, 1, 1, 9);
                     s.set_pixel(0, 639, 399, 9);
                   },
                   kWhole},
        ChangeCase{"fill_of_lines_and_columns", nullptr,
                   [](Scene& s) {
                     s.gfx.draw_page = 0;
                     s.gfx.fill_bytes(10, 40, 19, 70, 5);
                   },
                   cells(10, 2, 19, 4)},
        ChangeCase{"one_plane_only", nullptr,
                   [](Scene& s) { s.gfx.write_page(0).page()[3][80 * 200 + 40] ^= 0x01; },
                   cell(40, 12)},
        ChangeCase{"pixel_on_hidden_page", nullptr, [](Scene& s) { s.set_pixel(1, 100, 50, 9); },
                   kNone},
        ChangeCase{"same_value_written", nullptr,
                   [](Scene& s) { s.set_pixel(0, 3, 3, s.gfx.pixel(0, 3, 3)); }, kNone},
        ChangeCase{"hidden_page_cleared", nullptr,
                   [](Scene& s) {
                     s.gfx.draw_page = 1;
                     s.gfx.clear_draw_page(4);
                   },
                   kNone},
        ChangeCase{"other_page_shown", nullptr, [](Scene& s) { s.gfx.display_page = 1; }, kWhole},
        ChangeCase{"alike_page_shown", [](Scene& s) { s.gfx.write_page(1).page() = s.gfx.page(0); },
                   [](Scene& s) { s.gfx.display_page = 1; }, kNone},
        // Palette and modes: every pixel at once.
        ChangeCase{"palette_entry", nullptr, [](Scene& s) { s.palette.port_write(0xAA, 3); },
                   kWhole},
        ChangeCase{"palette_entry_same_value", nullptr,
                   [](Scene& s) {
                     s.palette.index = 4;
                     s.palette.port_write(Palette::kPortRed, s.palette.analog[4].r);
                   },
                   kNone},
        ChangeCase{"digital_palette_unseen_in_analog_mode", nullptr,
                   [](Scene& s) { s.palette.digital_write(Palette::kPortGreen, 0x00); }, kNone},
        ChangeCase{"eight_colour_mode", nullptr, [](Scene& s) { s.gfx.analog = false; }, kWhole},
        ChangeCase{"display_stopped", nullptr, [](Scene& s) { s.gfx.display_on = false; }, kWhole},
        ChangeCase{"display_started", [](Scene& s) { s.gfx.display_on = false; },
                   [](Scene& s) { s.gfx.display_on = true; }, kWhole},
        ChangeCase{"drawing_while_stopped", [](Scene& s) { s.gfx.display_on = false; },
                   [](Scene& s) { s.set_pixel(0, 100, 50, 9); }, kNone},
        ChangeCase{"twenty_lines", nullptr, [](Scene& s) { s.console.lines = 20; }, kWhole},
        // Text: the cells written.
        ChangeCase{"character", nullptr, [](Scene& s) { s.tvram.put_char(80 * 7 + 30, 'Q', 0); },
                   cell(30, 7)},
        ChangeCase{"attribute", nullptr, [](Scene& s) { s.tvram.put_attr(80 * 1 + 3, 0x85); },
                   cell(3, 1)},
        ChangeCase{"cells_of_two_rows", nullptr,
                   [](Scene& s) {
                     s.tvram.blank(80 * 5 + 70, 20, 0xE5);  // 70 … 79 of row 5, 0 … 9 of 6
                   },
                   cells(0, 5, 79, 6)},
        ChangeCase{"character_same_value", nullptr,
                   [](Scene& s) { s.tvram.put_char(80 * 1 + 2, 'A', 0); }, kNone},
        ChangeCase{"text_memory_past_the_screen", nullptr,
                   [](Scene& s) { s.tvram.bytes[TextMemory::kCells * 2 + 10] = 'X'; }, kNone},
        ChangeCase{"row_hidden_in_twenty_line_mode", [](Scene& s) { s.console.lines = 20; },
                   [](Scene& s) { s.put(5, 22, 'X', 0, 0xE1); }, kNone},
        ChangeCase{"cell_in_twenty_line_mode", [](Scene& s) { s.console.lines = 20; },
                   [](Scene& s) { s.put(5, 19, 'X', 0, 0xE1); }, cell(5, 19, 20)},
        // Cursor: the cells it leaves and enters.
        ChangeCase{"cursor_moved", show_cursor, [](Scene& s) { s.console.cursor_x = 60; },
                   cells(10, 4, 60, 4)},
        ChangeCase{"cursor_hidden", show_cursor, [](Scene& s) { s.console.cursor_visible = false; },
                   cell(10, 4)},
        ChangeCase{"hidden_cursor_moved", nullptr, [](Scene& s) { s.console.cursor_y = 9; }, kNone},
        // Blink phase: only what blinks.
        ChangeCase{"blink_phase_with_nothing_blinking", nullptr,
                   [](Scene& s) { s.vsync = kBlinkRetraces; }, kNone},
        ChangeCase{"blink_phase_with_a_blinking_cell",
                   [](Scene& s) { s.put(50, 20, 'Z', 0, 0xE3); },
                   [](Scene& s) { s.vsync = kBlinkRetraces; }, cell(50, 20)},
        ChangeCase{"blink_phase_with_the_cursor", show_cursor,
                   [](Scene& s) { s.vsync = kBlinkRetraces; }, cell(10, 4)},
        ChangeCase{"retrace_within_the_phase", show_cursor,
                   [](Scene& s) { s.vsync = kBlinkRetraces - 1; }, kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// Many small changes of every kind, one after another: the tracked screen stays the one a
// fresh compose gives, and every changed pixel lies in what the update reported.
TEST_F(TrackerSequence, StaysWhatAFreshComposeShows) {
  Scene s;
  base_scene(s);
  s.console.cursor_visible = true;
  ScreenTracker tracker(*font_);
  tracker.update(s.sources());
  std::mt19937 rng(98);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 400; ++step) {
    const Screen before = tracker.screen();
    switch (pick(8)) {
      case 0:
        s.gfx.draw_page = static_cast<uint8_t>(pick(2));
        s.gfx.fill_bytes(pick(40), pick(200), 40 + pick(40), 200 + pick(200),
                         static_cast<uint8_t>(pick(16)));
        break;
      case 1:
        s.set_pixel(pick(2), pick(640), pick(400), pick(16));
        break;
      case 2: {
        // Full-width characters too, and blinking, reversed and underlined cells.
        const int col = pick(79), row = pick(25);
        const auto attr = static_cast<uint8_t>(pick(256) | TextMemory::kShown);
        if (pick(2)) {
          s.put(col, row, 0x14, 0x41, attr);
          s.put(col + 1, row, 0x94, 0x41, attr);
        } else {
          s.put(col, row, static_cast<uint8_t>(0x21 + pick(90)), 0, attr);
        }
        break;
      }
      case 3:
        s.console.cursor_x = pick(80);
        s.console.cursor_y = pick(25);
        s.console.cursor_visible = pick(4) != 0;
        break;
      case 4:
        s.vsync += static_cast<uint32_t>(pick(40));
        break;
      case 5:
        if (pick(8) == 0) s.gfx.display_page ^= 1;
        if (pick(8) == 0) s.console.lines = pick(2) ? 20 : 25;
        break;
      case 6:
        s.palette.analog[static_cast<size_t>(pick(16))].g = static_cast<uint8_t>(pick(16));
        break;
      default:
        break;  // a retrace with nothing new
    }
    const ScreenRect marked = tracker.update(s.sources());
    Screen fresh;
    compose_screen(s.sources(), *font_, fresh);
    ASSERT_EQ(tracker.screen().pixels, fresh.pixels) << "step " << step;
    ASSERT_EQ(changed_outside(before, fresh, marked), "") << "step " << step;
  }
}

// Taking in many changes and composing once gives the screen of the last, and a rectangle that
// holds every change since the last compose.
TEST_F(TrackerSequence, ComposedOnceAfterManyObserves) {
  Scene s;
  base_scene(s);
  ScreenTracker tracker(*font_);
  tracker.update(s.sources());
  const Screen before = tracker.screen();
  s.set_pixel(0, 100, 50, 9);
  EXPECT_EQ(tracker.observe(s.sources()), cell(12, 3));
  s.tvram.put_char(80 * 20 + 70, 'Q', 0);
  EXPECT_EQ(tracker.observe(s.sources()), cell(70, 20));
  s.set_pixel(0, 100, 50, 2);
  tracker.observe(s.sources());
  EXPECT_EQ(tracker.screen().pixels, before.pixels) << "nothing composed yet";
  EXPECT_EQ(tracker.compose(), cells(12, 3, 70, 20));
  Screen fresh;
  compose_screen(s.sources(), *font_, fresh);
  EXPECT_EQ(tracker.screen().pixels, fresh.pixels);
  EXPECT_TRUE(tracker.compose().empty()) << "composed already";
}

// Into a caller's screen: what was observed and the rectangle asked for are composed there,
// nothing else of it is touched, and the tracker's own screen stays as it was.
TEST_F(TrackerSequence, ComposesIntoACallersScreenOnlyTheRectangles) {
  Scene s;
  base_scene(s);
  ScreenTracker tracker(*font_);
  tracker.update(s.sources());
  const Screen before = tracker.screen();
  s.set_pixel(0, 100, 50, 9);
  tracker.observe(s.sources());
  constexpr uint32_t kUntouched = 0x123456;
  Screen target;
  std::fill(target.pixels.begin(), target.pixels.end(), kUntouched);
  const ScreenRect also = cells(60, 10, 61, 12);
  const ScreenRect r = tracker.compose_into(target, also);
  EXPECT_EQ(r, cells(12, 3, 61, 12));
  // The changed cell and `also`, each in its own text rows; nothing between them.
  ScreenRows rows{};
  rows[3] = cells(12, 3, 12, 3);
  for (int row = 10; row <= 12; ++row) rows[static_cast<size_t>(row)] = cells(60, row, 61, row);
  EXPECT_EQ(tracker.composed_rows(), rows);
  Screen fresh;
  compose_screen(s.sources(), *font_, fresh);
  for (int y = 0; y < Screen::kHeight; ++y)
    for (int x = 0; x < Screen::kWidth; ++x) {
      const ScreenRect& row = rows[static_cast<size_t>(y / 16)];
      const bool inside = x >= row.x0 && x <= row.x1 && y >= row.y0 && y <= row.y1;
      ASSERT_EQ(target.at(x, y), inside ? fresh.at(x, y) : kUntouched) << x << "," << y;
    }
  EXPECT_EQ(tracker.screen().pixels, before.pixels);
  EXPECT_TRUE(tracker.compose().empty()) << "composed already";
}

// Into a caller's screen of colour numbers: new colours alone compose no numbers, only the
// table, and with a change elsewhere only that change; the numbers kept then show the new
// colours, as a fresh compose does.
TEST_F(TrackerSequence, NewColoursAloneComposeOnlyTheTableOfColourNumbers) {
  Scene s;
  base_scene(s);
  s.gfx.analog = true;
  ScreenTracker tracker(*font_);
  tracker.observe(s.sources());
  IndexedScreen target;
  EXPECT_EQ(tracker.compose_into(target, ScreenRect{}), ScreenRect::whole_screen());
  for (const bool and_a_pixel : {false, true}) {
    for (int i = 0; i < 16; ++i)
      s.palette.analog[static_cast<size_t>(i)] = {uint8_t(i), uint8_t(and_a_pixel ? 3 : 9),
                                                  uint8_t(15 - i)};
    if (and_a_pixel) s.set_pixel(0, 100, 50, 9);
    EXPECT_EQ(tracker.observe(s.sources()), ScreenRect::whole_screen()) << "every colour";
    const ScreenRect numbers = and_a_pixel ? cells(12, 3, 12, 3) : ScreenRect{};
    EXPECT_EQ(tracker.compose_into(target, ScreenRect{}), numbers);
    Screen fresh;
    compose_screen(s.sources(), *font_, fresh);
    int wrong = 0;
    for (int y = 0; y < Screen::kHeight; ++y)
      for (int x = 0; x < Screen::kWidth; ++x) wrong += target.at(x, y) != fresh.at(x, y);
    EXPECT_EQ(wrong, 0) << "with a pixel too: " << and_a_pixel;
  }
}

// Through a machine: its ports and retraces reach the tracker like any other write.
TEST_F(TrackerMachine, FollowsPortsAndRetraces) {
  Machine m;
  m.console.cursor_visible = true;
  m.console.set_cursor(0, 0);
  ScreenTracker tracker(*font_);
  tracker.update(m);
  m.console.cursor_visible = false;
  EXPECT_EQ(tracker.update(m), cell(0, 0)) << "the cursor at home hidden";
  for (uint32_t i = 0; i < 2 * kBlinkRetraces; ++i) m.wait_retrace();
  EXPECT_TRUE(tracker.update(m).empty()) << "retraces with nothing blinking";
  m.out(Graphics::kPortGdcCommand, Graphics::kGdcStop);
  EXPECT_EQ(tracker.update(m), ScreenRect::whole_screen());
  m.out(Graphics::kPortGdcCommand, Graphics::kGdcStop);
  EXPECT_TRUE(tracker.update(m).empty()) << "stopped again";
}

}  // namespace
}  // namespace pc98
