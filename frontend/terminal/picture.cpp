#include "frontend/terminal/picture.h"

#include <chafa.h>

#include <string_view>
#include <utility>

#include "machine/screen.h"

namespace kx98 {

namespace {

constexpr int kWidth = pc98::Screen::kWidth, kHeight = pc98::Screen::kHeight;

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
  ChafaCanvas* canvas = nullptr;

  Chafa() {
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
    if (canvas) chafa_canvas_unref(canvas);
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
  rows_.clear();
  Chafa& c = *chafa_;
  if (c.canvas) chafa_canvas_unref(std::exchange(c.canvas, nullptr));
  if (c.config) chafa_canvas_config_unref(std::exchange(c.config, nullptr));
  if (fit.cols < 1 || fit.rows < 1) return;
  c.config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(c.config, fit.cols, fit.rows);
  chafa_canvas_config_set_cell_geometry(c.config, cell.width, cell.height);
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
  // Cheaper symbol matching: the picture has large flat areas, and it comes 56 times a second.
  chafa_canvas_config_set_work_factor(c.config, 0.2f);
  chafa_canvas_config_set_optimizations(c.config, CHAFA_OPTIMIZATION_ALL);
  c.canvas = chafa_canvas_new(c.config);
}

void TerminalPicture::invalidate() {
  rows_.clear();
}

std::string TerminalPicture::draw(const std::vector<uint32_t>& pixels) {
  Chafa& c = *chafa_;
  if (!c.canvas) return {};
  // As chafa reads them: R, G, B and an opaque alpha.
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t p = pixels[i];
    uint8_t* o = &rgba_[i * 4];
    o[0] = static_cast<uint8_t>(p >> 16);
    o[1] = static_cast<uint8_t>(p >> 8);
    o[2] = static_cast<uint8_t>(p);
  }
  chafa_canvas_draw_all_pixels(c.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data(), kWidth,
                               kHeight, kWidth * 4);
  GString* printed = chafa_canvas_print(c.canvas, c.term);
  const std::string text(printed->str, printed->len);
  g_string_free(printed, TRUE);
  return mode_ == PixelMode::symbols ? symbols(text) : graphics(text);
}

std::string TerminalPicture::symbols(const std::string& printed) {
  // chafa ends each row with its attributes reset, so that each row stands on its own.
  std::vector<std::string> rows;
  size_t start = 0;
  while (start <= printed.size() && static_cast<int>(rows.size()) < fit_.rows) {
    size_t end = printed.find('\n', start);
    if (end == std::string::npos) end = printed.size();
    rows.push_back(printed.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r < rows_.size() && rows_[r] == rows[r]) continue;
    out += cursor_to(fit_.row + static_cast<int>(r), fit_.col);
    out += rows[r];
  }
  rows_ = std::move(rows);
  return out;
}

std::string TerminalPicture::graphics(const std::string& printed) {
  std::string out = cursor_to(fit_.row, fit_.col);
  // kitty keeps every image sent: the one before goes as this one comes.
  if (mode_ == PixelMode::kitty) out += "\x1b_Ga=d,d=A\x1b\\";
  out += printed;
  return out;
}

std::string TerminalPicture::leave() const {
  return mode_ == PixelMode::kitty ? "\x1b_Ga=d,d=A\x1b\\" : "";
}

}  // namespace kx98
