#pragma once
#include <string>
#include <string_view>

// Where the picture goes on a terminal: the most cells that hold the machine's 640 x 400 (or,
// with --aspect, the 4:3 monitor's shape) by the cell's pixel size, centred, with the bottom
// row left for the player's messages.
namespace kx98 {

struct CellSize {
  int width = 10, height = 20;  // pixels; what most terminal fonts come close to
  bool operator==(const CellSize&) const = default;
};

struct Fit {
  int col = 0, row = 0;    // the picture's top-left cell, from 0
  int cols = 0, rows = 0;  // its size in cells; 0 when the terminal is too small
  bool operator==(const Fit&) const = default;
};

// shape_w / shape_h: the picture's shape (640 / 400, or 4 / 3).
Fit fit_picture(int term_cols, int term_rows, CellSize cell, int shape_w, int shape_h);

// The start of a UTF-8 line that takes at most cols of the terminal's columns, cut between
// characters: East Asian wide ones (a Japanese message's) take two.
std::string cut_to_columns(std::string_view text, int cols);

}  // namespace kx98
