#include "machine/graphics.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"

namespace pc98 {
namespace {

TEST(GraphicsPorts, PageRegistersModeAndDisplaySwitch) {
  Machine m;
  m.out(0xA4, 1);
  m.out(0xA6, 0);
  EXPECT_EQ(m.gfx.display_page, 1);
  EXPECT_EQ(m.gfx.draw_page, 0);
  m.out(0xA6, 3);  // only bit 0 selects
  EXPECT_EQ(m.gfx.draw_page, 1);

  m.out(0x6A, 0x01);
  EXPECT_TRUE(m.gfx.analog);
  m.out(0x6A, 0x06);  // another flip-flop of that port: the colour mode stays
  EXPECT_TRUE(m.gfx.analog);
  m.out(0x6A, 0x00);
  EXPECT_FALSE(m.gfx.analog);

  m.out(0xA2, 0x0C);
  EXPECT_FALSE(m.gfx.display_on);
  m.out(0xA2, 0x0D);
  EXPECT_TRUE(m.gfx.display_on);
}

// Every way of writing a page gives it a new stamp once the write is done, and only that
// page; a copy keeps the stamp with the pages, so equal stamps mean equal pages.
TEST(GraphicsStamps, EveryWriteStampsItsPageOnceDone) {
  Graphics g;
  g.draw_page = 1;
  const struct {
    const char* name;
    void (*write)(Graphics&);
  } writes[] = {
      {"fill_bytes", [](Graphics& x) { x.fill_bytes(1, 2, 3, 4, 5); }},
      {"clear_draw_page", [](Graphics& x) { x.clear_draw_page(7); }},
      {"write_page", [](Graphics& x) { x.write_page(1).page()[2][10] ^= 0x80; }},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    const uint64_t shown = g.stamp(0), drawn = g.stamp(1);
    w.write(g);
    EXPECT_EQ(g.stamp(0), shown) << "the other page";
    EXPECT_NE(g.stamp(1), drawn);
  }
  {
    Graphics::PageWrite w = g.write_page(1);
    const uint64_t before = g.stamp(1);
    w.page()[0][0] = 1;
    EXPECT_EQ(g.stamp(1), before) << "not before the write is done";
  }
  const Graphics copy = g;
  EXPECT_EQ(copy.stamp(1), g.stamp(1));
  Graphics other;
  other.write_page(1).page() = g.page(1);
  EXPECT_NE(other.stamp(1), g.stamp(1)) << "a stamp no other write had";
}

TEST(GraphicsPixels, FourPlanesMakeTheColourLeftPixelInBitSeven) {
  Graphics g;
  // Pixel (9, 2): byte 2*80+1, bit 6. Colour 11 = planes 0, 1, 3.
  for (int k : {0, 1, 3}) g.write_page(1).page()[k][2 * 80 + 1] = 0x40;
  EXPECT_EQ(g.pixel(1, 9, 2), 11);
  EXPECT_EQ(g.pixel(1, 8, 2), 0);
  EXPECT_EQ(g.pixel(0, 9, 2), 0);
}

TEST(GraphicsFill, FillsOnlyTheDrawingPageAndTheGivenBytes) {
  Graphics g;
  g.draw_page = 1;
  g.fill_bytes(2, 3, 4, 5, 6);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 48; ++x) {
      const bool inside = x >= 16 && x < 40 && y >= 3 && y <= 5;
      ASSERT_EQ(g.pixel(1, x, y), inside ? 6 : 0) << x << "," << y;
      ASSERT_EQ(g.pixel(0, x, y), 0);
    }
  g.clear_draw_page(0);
  EXPECT_EQ(g.pixel(1, 20, 4), 0);
}

// Boxes of every width from one byte to past the screen's middle, at the left edge, inside and
// at the right edge, over a page of another colour: exactly the box's bytes change.
TEST(GraphicsFill, EveryWidthFillsExactlyItsBytes) {
  for (int width = 1; width <= 41; ++width) {
    for (const int x1 : {0, 3, Graphics::kBytesPerLine - width}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " at " << x1);
      Graphics g;
      g.clear_draw_page(9);
      g.fill_bytes(x1, 10, x1 + width - 1, 12, 6);
      int wrong = 0;
      for (int k = 0; k < 4; ++k)
        for (int y = 9; y <= 13; ++y)
          for (int x = 0; x < Graphics::kBytesPerLine; ++x) {
            const bool inside = x >= x1 && x < x1 + width && y >= 10 && y <= 12;
            const int colour = inside ? 6 : 9;
            wrong += g.page(0)[k][y * Graphics::kBytesPerLine + x] !=
                     ((colour >> k & 1) != 0 ? 0xFF : 0x00);
          }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(PalettePorts, AnalogEntriesTakeFourBitLevels) {
  Machine m;
  m.out(0x6A, 0x01);
  m.out(0xA8, 5);
  m.out(0xAC, 0x1A);  // red; the upper bits do not reach the hardware
  m.out(0xAA, 3);     // green
  m.out(0xAE, 15);    // blue
  EXPECT_EQ(m.palette.analog[5].r, 0x0A);
  EXPECT_EQ(m.palette.analog[5].g, 3);
  EXPECT_EQ(m.palette.analog[5].b, 15);
  EXPECT_EQ(m.in(0xAC), 0x0A);
  EXPECT_EQ(m.palette.rgb(5, true), 0xAA33FFu);
  for (int i : {0, 4, 6, 15}) EXPECT_EQ(m.palette.analog[i].r, 0) << i;
}

TEST(PalettePorts, EightColourModeUsesTheDigitalPalette) {
  Machine m;
  m.out(0x6A, 0x00);
  // The default digital palette shows index i as its own GRB colour.
  const uint32_t expected[8] = {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF,
                                0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(m.palette.rgb(i, false), expected[i]) << i;
    EXPECT_EQ(m.palette.rgb(i + 8, false), expected[i]) << "intensity plane unseen, " << i;
  }
  // AEh holds colours 0 and 4: make 0 white and 4 blue. The analog entries are untouched.
  m.out(0xAE, 0x71);
  EXPECT_EQ(m.palette.rgb(0, false), 0xFFFFFFu);
  EXPECT_EQ(m.palette.rgb(4, false), 0x0000FFu);
  EXPECT_EQ(m.palette.analog[0].r, 0);
  EXPECT_EQ(m.palette.analog[0].g, 0);
}

TEST(MachinePorts, EveryPortWriteIsTraced) {
  Machine m;
  std::vector<TraceEvent> events;
  m.trace.set_sink([&](const TraceEvent& ev) { events.push_back(ev); });
  m.wait_retrace();
  m.out(0xA6, 1);
  m.out(0x1234, 0x56);  // nothing answers there, but the write is still seen
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(to_json(events[0]),
            "{\"t\":17724,\"vsync\":1,\"op\":\"out\",\"port\":166,\"value\":1}");
  EXPECT_EQ(*events[1].num("port"), 0x1234);
  EXPECT_EQ(*events[1].num("value"), 0x56);
}

TEST(Interrupts, BootStateHasRetraceMaskedAndDistinctVectors) {
  Interrupts irq;
  EXPECT_FALSE(irq.retrace_enabled());
  EXPECT_NE(irq.vectors[0x0A], 0u);
  EXPECT_NE(irq.vectors[0x0A], irq.vectors[0x23]);
  for (const auto& h : irq.handlers) EXPECT_FALSE(h);
}

}  // namespace
}  // namespace pc98
