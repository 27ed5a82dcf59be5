#include "frontend/terminal/picture.h"

#include <chafa.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "machine/screen.h"

namespace kx98 {

namespace {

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

  Chafa() {
    // One thread, this one: chafa would start threads of its own for every picture, and a
    // picture is small enough that starting them costs more than they save.
    chafa_set_n_threads(1);
    // The sequences of the terminal chafa's database finds in the environment, with those of
    // the modes asked for beyond them (the fallback's are the common ones).
    gchar** env = g_get_environ();
    term = chafa_term_db_detect(chafa_term_db_get_default(), env);
    g_strfreev(env);
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    chafa_term_info_supplement(term, fallback);
    chafa_term_info_unref(fallback);
    symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(
        symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(symbols, CHAFA_SYMBOL_TAG_WIDE);
  }
  ~Chafa() {
    if (config) chafa_canvas_config_unref(config);
    chafa_symbol_map_unref(symbols);
    chafa_term_info_unref(term);
  }
  Chafa(const Chafa&) = delete;
  Chafa& operator=(const Chafa&) = delete;
};

TerminalPicture::TerminalPicture(PixelMode mode, Colors colors)
    : mode_(mode),
      colors_(colors),
      chafa_(std::make_unique<Chafa>()),
      rgba_(static_cast<size_t>(kWidth) * kHeight * 4, 0xFF) {}

TerminalPicture::~TerminalPicture() = default;

void TerminalPicture::place(const Fit& fit, CellSize cell) {
  fit_ = fit;
  cell_ = cell;
  whole_ = true;
  sent_rows_.assign(static_cast<size_t>(std::max(fit.rows, 0)), Sent{});
  Chafa& c = *chafa_;
  if (c.config) chafa_canvas_config_unref(std::exchange(c.config, nullptr));
  if (fit.cols < 1 || fit.rows < 1) return;
  c.config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(c.config, fit.cols, fit.rows);
  // kitty and iTerm2 scale an image to the cells it is given: one larger than the machine's
  // 640 x 400 would only cost bytes.
  CellSize drawn = cell;
  if (mode_ == PixelMode::kitty || mode_ == PixelMode::iterm) {
    drawn.width = std::min(cell.width, (kWidth + fit.cols - 1) / fit.cols);
    drawn.height = std::min(cell.height, (kHeight + fit.rows - 1) / fit.rows);
  }
  chafa_canvas_config_set_cell_geometry(c.config, drawn.width, drawn.height);
  chafa_canvas_config_set_pixel_mode(c.config, chafa_mode(mode_));
  // Images carry their own colours (sixel a palette of its own for each picture, up to 256):
  // the cells' colours are for symbols only.
  chafa_canvas_config_set_canvas_mode(
      c.config, mode_ == PixelMode::symbols ? canvas_mode(colors_) : CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_symbol_map(c.config, c.symbols);
  // The machine's 16 colours come out as they are on the colour cells' terminals; fewer
  // colours are dithered.
  chafa_canvas_config_set_dither_mode(c.config, colors_ == Colors::c16 || colors_ == Colors::c2
                                                    ? CHAFA_DITHER_MODE_ORDERED
                                                    : CHAFA_DITHER_MODE_NONE);
  // The cheapest symbol matching: the picture has large flat areas, and it comes 56 times a
  // second.
  chafa_canvas_config_set_work_factor(c.config, 0.0f);
  chafa_canvas_config_set_preprocessing_enabled(c.config, FALSE);
  chafa_canvas_config_set_optimizations(c.config, CHAFA_OPTIMIZATION_ALL);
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

std::string TerminalPicture::draw(const std::vector<uint32_t>& pixels,
                                  const pc98::ScreenRect& changed) {
  if (!chafa_->config || (changed.empty() && !whole_)) return {};
  const Cells cells = cells_over(changed);
  whole_ = false;
  // The pixels the cells cover, as chafa reads them: R, G, B and an opaque alpha.
  const int y0 = cells.r0 * kHeight / fit_.rows,
            y1 = (cells.r1 * kHeight + fit_.rows - 1) / fit_.rows;
  const int x0 = cells.c0 * kWidth / fit_.cols,
            x1 = (cells.c1 * kWidth + fit_.cols - 1) / fit_.cols;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t i = static_cast<size_t>(y) * kWidth + static_cast<size_t>(x);
      const uint32_t p = pixels[i];
      uint8_t* o = &rgba_[i * 4];
      o[0] = static_cast<uint8_t>(p >> 16);
      o[1] = static_cast<uint8_t>(p >> 8);
      o[2] = static_cast<uint8_t>(p);
    }
  }
  Chafa& c = *chafa_;
  chafa_canvas_config_set_geometry(c.config, cells.c1 - cells.c0, cells.r1 - cells.r0);
  ChafaCanvas* canvas = chafa_canvas_new(c.config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                               &rgba_[(static_cast<size_t>(y0) * kWidth + x0) * 4], x1 - x0,
                               y1 - y0, kWidth * 4);
  GString* printed = chafa_canvas_print(canvas, c.term);
  const std::string text(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  std::string out;
  if (mode_ != PixelMode::symbols) {
    out = cursor_to(fit_.row + cells.r0, fit_.col + cells.c0);
    // The whole picture in kitty: the images before it go as it comes.
    if (mode_ == PixelMode::kitty && cells.c0 == 0 && cells.r0 == 0 && cells.c1 == fit_.cols &&
        cells.r1 == fit_.rows)
      out += leave();
    return out + text;
  }
  // chafa ends each row with its attributes reset, so that each row stands on its own; a row
  // the terminal has already (the same cells drawn the same) is not sent again.
  size_t start = 0;
  for (int r = cells.r0; r < cells.r1 && start <= text.size(); ++r) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view row(text.data() + start, end - start);
    start = end + 1;
    Sent& sent = sent_rows_[static_cast<size_t>(r)];
    if (sent.c0 == cells.c0 && sent.c1 == cells.c1 && sent.text == row) continue;
    sent = Sent{cells.c0, cells.c1, std::string(row)};
    out += cursor_to(fit_.row + r, fit_.col + cells.c0);
    out += row;
  }
  return out;
}

std::string TerminalPicture::leave() const {
  return mode_ == PixelMode::kitty ? "\x1b_Ga=d,d=A\x1b\\" : "";
}

}  // namespace kx98
