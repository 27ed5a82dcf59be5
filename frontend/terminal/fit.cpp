#include "frontend/terminal/fit.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "frontend/app/utf8.h"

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

namespace {

// The wide ranges of Unicode's East Asian Width that a message may hold: CJK, kana, Hangul,
// the full-width forms.
int columns_of(char32_t c) {
  constexpr std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD}};
  for (const auto& [lo, hi] : kWide)
    if (c >= lo && c <= hi) return 2;
  return 1;
}

}  // namespace

std::string cut_to_columns(std::string_view text, int cols) {
  size_t at = 0;
  int used = 0;
  while (at < text.size()) {
    const auto d = utf8::decode(text, at);
    // A byte that is no character's (never in kx98's own lines) takes a column.
    const size_t length = d ? d->length : 1;
    const int w = d ? columns_of(d->code_point) : 1;
    if (used + w > cols) break;
    used += w;
    at += length;
  }
  return std::string(text.substr(0, at));
}

}  // namespace kx98
