// The tile renderer on the model: what the pages hold, which tiles get flagged and repainted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "opening/opening.h"
#include "opening/state.h"
#include "opening/test_machine.h"
#include "platform/platform.h"

namespace {

using opening::state;
using opening::testing::record_trace;
using opening::testing::run_on_machine;
using Tile = std::pair<int, int>;  // (row, column)

constexpr uint8_t kPictureColour = 15;

// A solid 32x32 square in colour 15, registered as pattern 0, so that every pixel it covers
// is visible in page memory whatever the artwork looks like.
int define_solid_square() {
  static const std::array<uint8_t, 512> planes = [] {
    std::array<uint8_t, 512> p{};
    p.fill(0xFF);
    return p;
  }();
  return pattern_define(0x0420, planes.data(), 0);
}

uint8_t background_at(int x, int y) {
  const bool in_repaint_area = x >= 16 && x <= 623 && y >= 16 && y <= 383;
  return in_repaint_area ? static_cast<uint8_t>(y / 16 / 2) : 0;
}

// Pixels of the repaint area of a page that are not the background colour.
int foreign_pixels_in_repaint_area(const pc98::Machine& m, int page) {
  int n = 0;
  for (int y = 16; y <= 383; ++y) {
    for (int x = 16; x <= 623; ++x) n += m.gfx.pixel(page, x, y) != background_at(x, y);
  }
  return n;
}

struct Fill {
  int page;  // drawing page at the time of the fill
  Tile tile;
  int colour;
};

class TilesTest : public ::testing::Test {
 protected:
  void SetUp() {
    machine.trace.set_sink([this](const pc98::TraceEvent& ev) {
      if (ev.depth != 0) return;
      if (ev.op == "box_fill") {
        const int x1 = static_cast<int>(*ev.num("x1"));
        const int y1 = static_cast<int>(*ev.num("y1"));
        // Every repaint fills exactly one tile: two byte columns, sixteen lines.
        EXPECT_EQ(*ev.num("x2"), x1 + 1);
        EXPECT_EQ(*ev.num("y2"), y1 + 15);
        fills.push_back(
            {machine.gfx.draw_page, {y1 / 16, x1 / 2}, static_cast<int>(*ev.num("colour"))});
      } else if (ev.op == "pattern_draw") {
        ++draws;
      }
    });
  }

  // Fills made by one flip, as a set of tiles (each expected once).
  std::set<Tile> flip_and_collect(int* page = nullptr) {
    fills.clear();
    opening::page_flip();
    std::set<Tile> tiles;
    for (const Fill& f : fills) {
      EXPECT_TRUE(tiles.insert(f.tile).second)
          << "tile filled twice: " << f.tile.first << "," << f.tile.second;
      EXPECT_EQ(f.colour, f.tile.first / 2);
      if (page) *page = f.page;
    }
    return tiles;
  }

  // tiles_init, a solid test picture as pattern 0, and the two flips that paint both pages.
  void prepare() {
    opening::tiles_init();
    ASSERT_EQ(define_solid_square(), 0);
    opening::page_flip();
    opening::page_flip();
    fills.clear();
  }

  pc98::Machine machine;
  std::vector<Fill> fills;
  int draws = 0;
};

std::set<Tile> tiles_in(int r0, int r1, int k0, int k1) {
  std::set<Tile> s;
  for (int r = r0; r <= r1; ++r) {
    for (int k = k0; k <= k1; ++k) s.insert({r, k});
  }
  return s;
}

const std::set<Tile> kWholeRepaintArea = tiles_in(1, 23, 1, 38);

TEST_F(TilesTest, FirstFlipsPaintBothPagesAndFollowThePageTable) {
  run_on_machine(machine, [&] {
    opening::tiles_init();
    ASSERT_EQ(define_solid_square(), 0);
    EXPECT_EQ(machine.gfx.draw_page, 0);
    EXPECT_EQ(machine.gfx.display_page, 0);

    struct Row {
      int draw, show, shown_page;
    };
    const Row after_flip[4] = {{0, 1, 1}, {1, 0, 0}, {0, 1, 1}, {1, 0, 0}};

    // Flip 1 repaints page 0 whole and flip 2 page 1; a picture drawn after each of them comes
    // back as the only repaint two flips later, on the same page.
    const Tile picture_at[2] = {{6, 6}, {12, 12}};
    for (int flip = 0; flip < 4; ++flip) {
      int page = -1;
      const std::set<Tile> repainted = flip_and_collect(&page);
      EXPECT_EQ(machine.gfx.draw_page, after_flip[flip].draw) << "flip " << flip + 1;
      EXPECT_EQ(machine.gfx.display_page, after_flip[flip].show) << "flip " << flip + 1;
      EXPECT_EQ(state.shown_page, after_flip[flip].shown_page) << "flip " << flip + 1;
      if (flip < 2) {
        EXPECT_EQ(repainted, kWholeRepaintArea) << "flip " << flip + 1;
        EXPECT_EQ(page, flip) << "flip " << flip + 1;
        const auto [r, k] = picture_at[flip];
        opening::sprite_put(static_cast<int16_t>(16 * k + 4), static_cast<int16_t>(16 * r + 4), 0);
      } else {
        const auto [r, k] = picture_at[flip - 2];
        EXPECT_EQ(repainted, tiles_in(r, r + 2, k, k + 2)) << "flip " << flip + 1;
        EXPECT_EQ(page, flip - 2) << "flip " << flip + 1;
      }
    }
  });
}

TEST_F(TilesTest, AfterTwoFlipsBothPagesShowTheBandsInsideAndColourZeroOutside) {
  run_on_machine(machine, [&] {
    prepare();
    for (int page = 0; page < 2; ++page) {
      int wrong = 0;
      for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) wrong += machine.gfx.pixel(page, x, y) != background_at(x, y);
      }
      EXPECT_EQ(wrong, 0) << "page " << page;
    }
    // The repaint area of both maps is clean; row 0 keeps the flags of tiles_init.
    for (int map = 0; map < 2; ++map) {
      for (const auto& [r, k] : kWholeRepaintArea) EXPECT_EQ(state.DirtyMap[map][40 * r + k], 0);
      for (int k = 1; k <= 38; ++k) EXPECT_EQ(state.DirtyMap[map][k], 1);
    }
  });
}

TEST_F(TilesTest, AcceptanceWindowDecidesWhetherAPictureIsDrawnAtAll) {
  struct Case {
    int16_t x, y;
    bool drawn;
  };
  const Case cases[] = {
      {0, 0, true},      {-1, 100, false},  {100, -1, false},  {615, 100, true},
      {616, 100, false}, {100, 367, true},  {100, 368, false}, {-32768, 0, false},
      {32767, 0, false}, {0, 32767, false}, {615, 367, true},
  };
  run_on_machine(machine, [&] {
    prepare();
    for (const Case& c : cases) {
      const int before = draws;
      const auto map_before = std::to_array(state.DirtyMap[state.shown_page]);
      opening::sprite_put(c.x, c.y, 0);
      const auto map_after = std::to_array(state.DirtyMap[state.shown_page]);
      EXPECT_EQ(draws - before, c.drawn ? 1 : 0) << c.x << "," << c.y;
      if (c.drawn) {
        EXPECT_EQ(machine.gfx.pixel(machine.gfx.draw_page, c.x, c.y), kPictureColour);
        EXPECT_EQ(state.DirtyMap[state.shown_page][40 * (c.y / 16) + c.x / 16], 1);
      } else {
        EXPECT_EQ(map_after, map_before) << c.x << "," << c.y;
      }
    }
  });
}

TEST_F(TilesTest, FlagsStayInsideTheGridAndOnlyTheRepaintAreaIsRepainted) {
  struct Case {
    int16_t x, y;
    std::set<Tile> flagged;
    std::set<Tile> repainted;
  };
  const Case cases[] = {
      // x = 608 ... 615: the third column would be 40.
      {608, 100, tiles_in(6, 8, 38, 39), tiles_in(6, 8, 38, 38)},
      {615, 100, tiles_in(6, 8, 38, 39), tiles_in(6, 8, 38, 38)},
      // y = 352 ... 367: rows 22 to 24, row 24 never repainted.
      {100, 352, tiles_in(22, 24, 6, 8), tiles_in(22, 23, 6, 8)},
      {100, 367, tiles_in(22, 24, 6, 8), tiles_in(22, 23, 6, 8)},
      // On the tile grid in both axes: four tiles covered, nine flagged and repainted.
      {32, 48, tiles_in(3, 5, 2, 4), tiles_in(3, 5, 2, 4)},
      // Left edge: column 0 is flagged but lies under the border.
      {0, 100, tiles_in(6, 8, 0, 2), tiles_in(6, 8, 1, 2)},
  };
  run_on_machine(machine, [&] {
    prepare();
    for (const Case& c : cases) {
      const int draw_page = machine.gfx.draw_page;
      // Flags left outside the repaint area by earlier cases would hide this case's own.
      std::fill(std::begin(state.DirtyMap[state.shown_page]),
                std::end(state.DirtyMap[state.shown_page]), uint8_t{0});
      opening::sprite_put(c.x, c.y, 0);
      std::set<Tile> flagged;
      for (int i = 0; i < 1000; ++i) {
        if (state.DirtyMap[state.shown_page][i] != 0) flagged.insert({i / 40, i % 40});
      }
      EXPECT_EQ(flagged, c.flagged) << c.x << "," << c.y;
      opening::page_flip();  // nothing of this page's is repainted by the next flip
      int page = -1;
      EXPECT_EQ(flip_and_collect(&page), c.repainted) << c.x << "," << c.y;
      EXPECT_EQ(page, draw_page);
      EXPECT_EQ(foreign_pixels_in_repaint_area(machine, draw_page), 0) << c.x << "," << c.y;
      // Flags outside the repaint area are never cleared.
      for (const Tile& t : c.flagged) {
        if (!c.repainted.contains(t)) {
          EXPECT_EQ(state.DirtyMap[state.shown_page][40 * t.first + t.second], 1);
        }
      }
    }
  });
}

TEST_F(TilesTest, PixelsUnderTheBorderSurviveTheRepaint) {
  run_on_machine(machine, [&] {
    prepare();
    const int page = machine.gfx.draw_page;
    // 615 reaches 7 pixels past the right edge: they land at the start of the next line.
    opening::sprite_put(615, 100, 0);
    opening::page_flip();
    opening::page_flip();
    ASSERT_EQ(machine.gfx.draw_page, page);
    EXPECT_EQ(foreign_pixels_in_repaint_area(machine, page), 0);
    for (int y = 100; y < 132; ++y) {
      for (int x = 624; x < 640; ++x) EXPECT_EQ(machine.gfx.pixel(page, x, y), kPictureColour);
      for (int x = 0; x < 7; ++x) EXPECT_EQ(machine.gfx.pixel(page, x, y + 1), kPictureColour);
      EXPECT_EQ(machine.gfx.pixel(page, 7, y + 1), 0);
    }
  });
}

TEST_F(TilesTest, OverlappingPicturesRepaintEachTileOnce) {
  run_on_machine(machine, [&] {
    prepare();
    const int page = machine.gfx.draw_page;
    opening::sprite_put(100, 100, 0);
    opening::sprite_put(120, 105, 0);
    opening::sprite_put(100, 100, 0);
    opening::page_flip();
    // flip_and_collect fails on a tile filled twice.
    EXPECT_EQ(flip_and_collect(), tiles_in(6, 8, 6, 9));
    EXPECT_EQ(foreign_pixels_in_repaint_area(machine, page), 0);
  });
}

TEST_F(TilesTest, FlipWithoutPicturesOnlySwapsPagesAndPaces) {
  run_on_machine(machine, [&] {
    prepare();
    for (int i = 0; i < 3; ++i) {
      const int shown = machine.gfx.display_page;
      const uint32_t vsync = machine.vsync_count();
      EXPECT_TRUE(flip_and_collect().empty());
      EXPECT_EQ(machine.gfx.display_page, 1 - shown);
      EXPECT_EQ(machine.gfx.draw_page, shown);
      EXPECT_GT(machine.vsync_count(), vsync);
    }
  });
}

}  // namespace
