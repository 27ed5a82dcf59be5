/*
 * Opens and closes the graphics screen, selects pages and draws boxes and patterns. Page choices
 * and mode changes go out through ports, while drawing works directly on the memory of the page
 * last selected for drawing. Operations called from other operations appear as nested steps in the
 * trace, so their order is part of the visible behaviour.
 */
#include <algorithm>

#include "platform/kit_op.h"
#include "platform/platform.h"

using kx98::kit::KitOp;
using pc98::Graphics;

namespace {

// As both screen_open and screen_close leave it: page 0 shown, selected for drawing, cleared.
void page_zero_up_and_clear(pc98::Machine& m) {
  // The drawing page must be chosen before page_clear, which clears whichever page is selected.
  // Page 1 keeps its contents.
  m.out(Graphics::kPortShowPage, 0);
  m.out(Graphics::kPortDrawPage, 0);
  page_clear();
}

}  // namespace

void screen_open() {
  const KitOp op("screen_open");
  pc98::Machine& m = op.machine();
  m.out(Graphics::kPortModeFlipFlop, Graphics::kMode16Colour);
  page_zero_up_and_clear(m);
  // The display starts only after page 0 has been shown and cleared, so leftovers on it do not
  // appear.
  m.out(Graphics::kPortGdcCommand, Graphics::kGdcStart);
  // Fills the palette table with the defaults; palette_apply then sends them to the hardware.
  kx98::kit::load_default_palette();
  palette_apply();
}

void screen_close() {
  const KitOp op("screen_close");
  pc98::Machine& m = op.machine();
  m.out(Graphics::kPortGdcCommand, Graphics::kGdcStop);
  page_zero_up_and_clear(m);
  m.out(Graphics::kPortModeFlipFlop, Graphics::kMode8Colour);
  // In 8-colour mode the palette ports take the digital registers.
  m.out(pc98::Palette::kPortIndex, pc98::Palette::kDigitalDefault[0]);
  m.out(pc98::Palette::kPortGreen, pc98::Palette::kDigitalDefault[1]);
  m.out(pc98::Palette::kPortRed, pc98::Palette::kDigitalDefault[2]);
  m.out(pc98::Palette::kPortBlue, pc98::Palette::kDigitalDefault[3]);
}

void set_show_page(int p) {
  const KitOp op("set_show_page", {{"p", int64_t{p}}});
  pc98::Machine& m = op.machine();
  m.out(Graphics::kPortShowPage, static_cast<uint8_t>(p));
}

void set_draw_page(int p) {
  const KitOp op("set_draw_page", {{"p", int64_t{p}}});
  pc98::Machine& m = op.machine();
  m.out(Graphics::kPortDrawPage, static_cast<uint8_t>(p));
}

void page_clear() {
  const KitOp op("page_clear");
  pc98::Machine& m = op.machine();
  m.gfx.clear_draw_page(0);
  m.charge_op();
}

void box_fill(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  const KitOp op("box_fill", {{"x1", int64_t{x1}},
                              {"y1", int64_t{y1}},
                              {"x2", int64_t{x2}},
                              {"y2", int64_t{y2}},
                              {"colour", int64_t{colour}}});
  pc98::Machine& m = op.machine();
  // x counts bytes of eight pixels, y counts lines, and both ends are inclusive. For x1 = -5 and
  // x2 = 1 the box keeps bytes 0 to 1, pixels 0 to 15.
  const int left = std::max<int>(x1, 0), right = std::min<int>(x2, Graphics::kBytesPerLine - 1);
  const int top = std::max<int>(y1, 0), bottom = std::min<int>(y2, Graphics::kHeight - 1);
  // A box wholly off the screen or with reversed ends draws nothing, yet is charged like any
  // other.
  if (left <= right && top <= bottom) m.gfx.fill_bytes(left, top, right, bottom, colour);
  m.charge_op();
}

int pattern_define(uint16_t size, const uint8_t* planes, uint8_t transparent) {
  // The event carries the pattern number, so it follows the registration: the event first, as
  // in the other operations, would need the number before there is one and change the trace.
  KitOp op(KitOp::ReportsResult{});
  // The high byte of size is the width in bytes, the low byte the height in lines: 0420h is 4
  // bytes by 32 lines, or 32 x 32 pixels.
  const int n = op.machine().patterns.define(size >> 8, size & 0xFF, planes, transparent);
  op.report("pattern_define",
            {{"size", int64_t{size}}, {"transparent", int64_t{transparent}}, {"n", int64_t{n}}});
  return n;
}

void pattern_draw(int16_t x, int16_t y, int n) {
  const KitOp op("pattern_draw", {{"x", int64_t{x}}, {"y", int64_t{y}}, {"n", int64_t{n}}});
  pc98::Machine& m = op.machine();
  m.patterns.draw(m.gfx.write_page(m.gfx.draw_page).page(), x, y, n);
  m.charge_op();
}
