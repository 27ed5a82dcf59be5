#include "frontend/terminal/fit.h"

#include <algorithm>
#include <cstdint>

namespace kx98 {

Fit fit_picture(int term_cols, int term_rows, CellSize cell, int shape_w, int shape_h) {
  const int avail_rows = term_rows - 1;  // the message row
  if (term_cols < 1 || avail_rows < 1 || cell.width < 1 || cell.height < 1) return {};
  // In pixels: the whole width, or the whole height, whichever the shape meets first.
  const int64_t w = static_cast<int64_t>(term_cols) * cell.width;
  const int64_t h = static_cast<int64_t>(avail_rows) * cell.height;
  Fit f;
  if (w * shape_h > h * shape_w) {
    f.rows = avail_rows;
    f.cols = static_cast<int>(std::min<int64_t>(
        term_cols,
        (h * shape_w + shape_h * cell.width / 2) / (static_cast<int64_t>(shape_h) * cell.width)));
  } else {
    f.cols = term_cols;
    f.rows = static_cast<int>(std::min<int64_t>(
        avail_rows,
        (w * shape_h + shape_w * cell.height / 2) / (static_cast<int64_t>(shape_w) * cell.height)));
  }
  if (f.cols < 1 || f.rows < 1) return {};
  f.col = (term_cols - f.cols) / 2;
  f.row = (avail_rows - f.rows) / 2;
  return f;
}

}  // namespace kx98
