#include "frontend/terminal/picture.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "frontend/terminal/chafa_library.h"
#include "machine/screen.h"

namespace kx98 {

namespace {

using chafa::lib;

constexpr int kWidth = pc98::Screen::kWidth, kHeight = pc98::Screen::kHeight;
// Parts of the picture kitty gets drawn over the whole one before that comes again.
constexpr int kKittyParts = 60;

ChafaCanvasMode canvas_mode(Colors colors) {
  switch (colors) {
    case Colors::truecolor:
      return CHAFA_CANVAS_MODE_TRUECOLOR;
    case Colors::c256:
      return CHAFA_CANVAS_MODE_INDEXED_240;
    case Colors::c16:
      return CHAFA_CANVAS_MODE_INDEXED_16;
    case Colors::c2:
      return CHAFA_CANVAS_MODE_FGBG_BGFG;
  }
  return CHAFA_CANVAS_MODE_INDEXED_16;
}

ChafaPixelMode chafa_mode(PixelMode mode) {
  switch (mode) {
    case PixelMode::kitty:
      return CHAFA_PIXEL_MODE_KITTY;
    case PixelMode::iterm:
      return CHAFA_PIXEL_MODE_ITERM2;
    case PixelMode::sixel:
      return CHAFA_PIXEL_MODE_SIXELS;
    case PixelMode::symbols:
      return CHAFA_PIXEL_MODE_SYMBOLS;
  }
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

std::string cursor_to(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

}  // namespace

// chafa's objects for the present place and size.
struct TerminalPicture::Chafa {
  ChafaTermInfo* term = nullptr;
  ChafaCanvasConfig* config = nullptr;
  ChafaSymbolMap* symbols = nullptr;
  // In symbols mode, a canvas one row high for each width drawn yet (by width): made once, as
  // making one prepares the symbol map again.
  std::vector<ChafaCanvas*> rows;

  Chafa() {
    // One thread, this one: chafa would start threads of its own for every picture, and a
    // picture is small enough that starting them costs more than they save.
    lib().chafa_set_n_threads(1);
    // The sequences of the terminal chafa's database finds in the environment, with those of
    // the modes asked for beyond them (the fallback's are the common ones).
    term = lib().chafa_term_db_detect(lib().chafa_term_db_get_default(), environ);
    ChafaTermInfo* fallback =
        lib().chafa_term_db_get_fallback_info(lib().chafa_term_db_get_default());
    lib().chafa_term_info_supplement(term, fallback);
    lib().chafa_term_info_unref(fallback);
    symbols = lib().chafa_symbol_map_new();
    lib().chafa_symbol_map_add_by_tags(
        symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    lib().chafa_symbol_map_remove_by_tags(symbols, CHAFA_SYMBOL_TAG_WIDE);
  }
  ~Chafa() {
    drop_rows();
    if (config) lib().chafa_canvas_config_unref(config);
    lib().chafa_symbol_map_unref(symbols);
    lib().chafa_term_info_unref(term);
  }
  Chafa(const Chafa&) = delete;
  Chafa& operator=(const Chafa&) = delete;

  void drop_rows() {
    for (ChafaCanvas* canvas : rows)
      if (canvas) lib().chafa_canvas_unref(canvas);
    rows.clear();
  }
  ChafaCanvas* row(int width) {
    if (rows.size() <= static_cast<size_t>(width)) rows.resize(static_cast<size_t>(width) + 1);
    ChafaCanvas*& canvas = rows[static_cast<size_t>(width)];
    if (!canvas) {
      lib().chafa_canvas_config_set_geometry(config, width, 1);
      canvas = lib().chafa_canvas_new(config);
    }
    return canvas;
  }
};

TerminalPicture::TerminalPicture(PixelMode mode, Colors colors)
    : mode_(mode),
      colors_(colors),
      chafa_(std::make_unique<Chafa>()),
      rgba_(static_cast<size_t>(kWidth) * kHeight * 4, 0xFF),
      drawn_(static_cast<size_t>(kWidth) * kHeight) {}

TerminalPicture::~TerminalPicture() = default;

void TerminalPicture::place(const Fit& fit, CellSize cell) {
  fit_ = fit;
  cell_ = cell;
  whole_ = true;
  sent_rows_.assign(static_cast<size_t>(std::max(fit.rows, 0)), Sent{});
  Chafa& c = *chafa_;
  c.drop_rows();
  if (c.config) lib().chafa_canvas_config_unref(std::exchange(c.config, nullptr));
  if (fit.cols < 1 || fit.rows < 1) return;
  c.config = lib().chafa_canvas_config_new();
  lib().chafa_canvas_config_set_geometry(c.config, fit.cols, fit.rows);
  // kitty and iTerm2 scale an image to the cells it is given: one larger than the machine's
  // 640 x 400 would only cost bytes.
  CellSize drawn = cell;
  if (mode_ == PixelMode::kitty || mode_ == PixelMode::iterm) {
    drawn.width = std::min(cell.width, (kWidth + fit.cols - 1) / fit.cols);
    drawn.height = std::min(cell.height, (kHeight + fit.rows - 1) / fit.rows);
  }
  lib().chafa_canvas_config_set_cell_geometry(c.config, drawn.width, drawn.height);
  lib().chafa_canvas_config_set_pixel_mode(c.config, chafa_mode(mode_));
  // Images carry their own colours (sixel a palette of its own for each picture, up to 256):
  // the cells' colours are for symbols only.
  lib().chafa_canvas_config_set_canvas_mode(
      c.config, mode_ == PixelMode::symbols ? canvas_mode(colors_) : CHAFA_CANVAS_MODE_TRUECOLOR);
  lib().chafa_canvas_config_set_symbol_map(c.config, c.symbols);
  // The machine's 16 colours come out as they are on the colour cells' terminals; fewer
  // colours are dithered.
  lib().chafa_canvas_config_set_dither_mode(
      c.config, colors_ == Colors::c16 || colors_ == Colors::c2 ? CHAFA_DITHER_MODE_ORDERED
                                                                : CHAFA_DITHER_MODE_NONE);
  // The cheapest symbol matching: the picture has large flat areas, and it comes 56 times a
  // second.
  lib().chafa_canvas_config_set_work_factor(c.config, 0.0f);
  lib().chafa_canvas_config_set_preprocessing_enabled(c.config, FALSE);
  lib().chafa_canvas_config_set_optimizations(c.config, CHAFA_OPTIMIZATION_ALL);
}

void TerminalPicture::invalidate() {
  whole_ = true;
  sent_rows_.assign(sent_rows_.size(), Sent{});
}

TerminalPicture::Cells TerminalPicture::cells_over(const pc98::ScreenRect& r) {
  // kitty keeps every image drawn over another: now and then the whole picture goes again,
  // alone, so that kitty never holds more than a few.
  if (mode_ == PixelMode::kitty && ++kitty_parts_ >= kKittyParts) whole_ = true;
  if (whole_ && mode_ == PixelMode::kitty) kitty_parts_ = 0;
  if (whole_) return Cells{0, 0, fit_.cols, fit_.rows};
  Cells c;
  c.c0 = r.x0 * fit_.cols / kWidth;
  c.c1 = r.x1 * fit_.cols / kWidth + 1;
  c.r0 = r.y0 * fit_.rows / kHeight;
  c.r1 = r.y1 * fit_.rows / kHeight + 1;
  if (mode_ == PixelMode::sixel) {
    // Rows enough for whole bands of 6 pixel rows, or to the picture's bottom.
    int n = c.r1 - c.r0;
    while (c.r0 + n < fit_.rows && n * cell_.height % 6 != 0) ++n;
    c.r1 = c.r0 + n;
  }
  return c;
}

void TerminalPicture::to_rgba(const std::vector<uint32_t>& pixels, int x0, int y0, int x1, int y1) {
  // As chafa reads them: R, G, B and an opaque alpha (set once, at the start).
  for (int y = y0; y < y1; ++y) {
    const size_t row = static_cast<size_t>(y) * kWidth;
    for (size_t i = row + static_cast<size_t>(x0); i < row + static_cast<size_t>(x1); ++i) {
      const uint32_t p = pixels[i];
      uint8_t* o = &rgba_[i * 4];
      o[0] = static_cast<uint8_t>(p >> 16);
      o[1] = static_cast<uint8_t>(p >> 8);
      o[2] = static_cast<uint8_t>(p);
    }
  }
}

std::string TerminalPicture::draw(const std::vector<uint32_t>& pixels,
                                  const pc98::ScreenRect& changed) {
  if (!chafa_->config || (changed.empty() && !whole_)) return {};
  if (mode_ == PixelMode::symbols) return draw_symbols(pixels, changed);
  const Cells cells = cells_over(changed);
  whole_ = false;
  const int y0 = cells.r0 * kHeight / fit_.rows,
            y1 = (cells.r1 * kHeight + fit_.rows - 1) / fit_.rows;
  const int x0 = cells.c0 * kWidth / fit_.cols,
            x1 = (cells.c1 * kWidth + fit_.cols - 1) / fit_.cols;
  to_rgba(pixels, x0, y0, x1, y1);
  Chafa& c = *chafa_;
  lib().chafa_canvas_config_set_geometry(c.config, cells.c1 - cells.c0, cells.r1 - cells.r0);
  ChafaCanvas* canvas = lib().chafa_canvas_new(c.config);
  lib().chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                     &rgba_[(static_cast<size_t>(y0) * kWidth + x0) * 4], x1 - x0,
                                     y1 - y0, kWidth * 4);
  GString* printed = lib().chafa_canvas_print(canvas, c.term);
  std::string out = cursor_to(fit_.row + cells.r0, fit_.col + cells.c0);
  // The whole picture in kitty: the images before it go as it comes.
  if (mode_ == PixelMode::kitty && cells.c0 == 0 && cells.r0 == 0 && cells.c1 == fit_.cols &&
      cells.r1 == fit_.rows)
    out += leave();
  out.append(printed->str, printed->len);
  lib().g_string_free(printed, TRUE);
  lib().chafa_canvas_unref(canvas);
  return out;
}

// Cells cover the pixels [c * 640 / cols, (c + 1) * 640 / cols) across and likewise down: each
// pixel in one cell, and a row of cells from its own rows of pixels only (across, chafa's
// scaling of a span may blend a pixel at a cell's edge with its neighbour's).
std::string TerminalPicture::draw_symbols(const std::vector<uint32_t>& pixels,
                                          const pc98::ScreenRect& changed) {
  const bool whole = std::exchange(whole_, false);
  const auto row_of = [this](int y) { return ((y + 1) * fit_.rows - 1) / kHeight; };
  const auto col_of = [this](int x) { return ((x + 1) * fit_.cols - 1) / kWidth; };
  const int r0 = whole ? 0 : row_of(changed.y0), r1 = whole ? fit_.rows : row_of(changed.y1) + 1;
  std::string out;
  for (int r = r0; r < r1; ++r) {
    const int y0 = r * kHeight / fit_.rows, y1 = (r + 1) * kHeight / fit_.rows;
    int c0 = 0, c1 = fit_.cols;
    if (!whole) {
      // Only the cells whose pixels changed since they were drawn: the machine's rectangle
      // holds many that did not.
      int lo = kWidth, hi = -1;
      for (int y = std::max(y0, changed.y0); y < std::min(y1, changed.y1 + 1); ++y) {
        const uint32_t* now = &pixels[static_cast<size_t>(y) * kWidth];
        const uint32_t* was = &drawn_[static_cast<size_t>(y) * kWidth];
        const size_t n = static_cast<size_t>(changed.width());
        if (std::memcmp(now + changed.x0, was + changed.x0, n * sizeof *now) == 0) continue;
        int a = changed.x0, b = changed.x1;
        while (now[a] == was[a]) ++a;
        while (now[b] == was[b]) --b;
        std::copy(now + a, now + b + 1, drawn_.begin() + (now + a - pixels.data()));
        lo = std::min(lo, a);
        hi = std::max(hi, b);
      }
      if (hi < 0) continue;
      c0 = col_of(lo);
      c1 = col_of(hi) + 1;
    }
    out += draw_row(pixels, r, c0, c1);
  }
  if (whole) drawn_ = pixels;
  return out;
}

std::string TerminalPicture::draw_row(const std::vector<uint32_t>& pixels, int r, int c0, int c1) {
  const int y0 = r * kHeight / fit_.rows, y1 = (r + 1) * kHeight / fit_.rows;
  const int x0 = c0 * kWidth / fit_.cols, x1 = c1 * kWidth / fit_.cols;
  to_rgba(pixels, x0, y0, x1, y1);
  ChafaCanvas* canvas = chafa_->row(c1 - c0);
  lib().chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                     &rgba_[(static_cast<size_t>(y0) * kWidth + x0) * 4], x1 - x0,
                                     y1 - y0, kWidth * 4);
  GString* printed = lib().chafa_canvas_print(canvas, chafa_->term);
  std::string_view text(printed->str, printed->len);
  if (const size_t nl = text.find('\n'); nl != std::string_view::npos) text = text.substr(0, nl);
  // A row the terminal has already (the same cells drawn the same) is not sent again.
  Sent& sent = sent_rows_[static_cast<size_t>(r)];
  std::string out;
  if (sent.c0 != c0 || sent.c1 != c1 || sent.text != text) {
    sent = Sent{c0, c1, std::string(text)};
    out = cursor_to(fit_.row + r, fit_.col + c0);
    out += text;
  }
  lib().g_string_free(printed, TRUE);
  return out;
}

std::string TerminalPicture::leave() const {
  return mode_ == PixelMode::kitty ? "\x1b_Ga=d,d=A\x1b\\" : "";
}

}  // namespace kx98
