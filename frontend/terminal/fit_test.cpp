#include "frontend/terminal/fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kx98 {
namespace {

TEST(Fit, TheMostCellsOfThePicturesShapeCentredAboveTheMessageRow) {
  struct Case {
    int cols, rows;
    CellSize cell;
    int shape_w, shape_h;
    Fit fit;
  };
  const Case cases[] = {
      // 80 x 24 of 10 x 20: 23 rows of 460 px hold 736 x 460 of 16:10, 74 columns.
      {80, 24, {10, 20}, 640, 400, {3, 0, 74, 23}},
      // A tall terminal: the width decides, rows centred.
      {60, 40, {10, 20}, 640, 400, {0, 10, 60, 19}},
      // Square cells (a sixel terminal's 10 x 10 would be unusual; 8 x 16 common).
      {100, 30, {8, 16}, 640, 400, {3, 0, 93, 29}},
      // The 4:3 monitor's shape.
      {80, 24, {10, 20}, 4, 3, {9, 0, 61, 23}},
      // Too small to hold anything.
      {80, 1, {10, 20}, 640, 400, {}},
      {0, 24, {10, 20}, 640, 400, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fit_picture(c.cols, c.rows, c.cell, c.shape_w, c.shape_h), c.fit)
        << c.cols << " x " << c.rows;
}

TEST(Fit, NeverPastTheTerminal) {
  for (int cols = 1; cols < 200; cols += 7) {
    for (int rows = 2; rows < 80; rows += 5) {
      for (const CellSize cell : {CellSize{10, 20}, CellSize{7, 15}, CellSize{12, 12}}) {
        const Fit f = fit_picture(cols, rows, cell, 640, 400);
        if (f.cols == 0) continue;
        EXPECT_LE(f.col + f.cols, cols);
        EXPECT_LE(f.row + f.rows, rows - 1);
        // The shape kept to within a cell (rounded to the nearest) one way or the other.
        const double w = f.cols * cell.width, h = f.rows * cell.height;
        EXPECT_TRUE(std::abs(w - h * 1.6) <= cell.width / 2.0 + 1e-9 ||
                    std::abs(h - w / 1.6) <= cell.height / 2.0 + 1e-9)
            << cols << " x " << rows;
      }
    }
  }
}

TEST(Fit, AMessageCutBetweenCharactersByTheColumnsTheyTake) {
  struct Case {
    const char* text;
    int cols;
    const char* kept;
  };
  const Case cases[] = {
      {"Paused", 10, "Paused"},
      {"Paused", 3, "Pau"},
      {"Paused", 0, ""},
      {"Paused", -1, ""},
      // Kana and kanji two columns each: an odd width leaves the last one out whole.
      {"\u4e00\u6642\u505c\u6b62", 5, "\u4e00\u6642"},
      {"\u4e00\u6642\u505c\u6b62", 8, "\u4e00\u6642\u505c\u6b62"},
      {"\u901f\u5ea6 2\u00d7", 6, "\u901f\u5ea6 2"},
      {"\u901f\u5ea6 2\u00d7", 7, "\u901f\u5ea6 2\u00d7"},
      // Full-width punctuation and forms are wide too.
      {"\u3001\uff08A", 4, "\u3001\uff08"},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_to_columns(c.text, c.cols), c.kept) << c.text;
}

}  // namespace
}  // namespace kx98
