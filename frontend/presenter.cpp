#include "frontend/presenter.h"

#include <string_view>
#include <utility>

namespace kx98 {

namespace {
constexpr int kW = pc98::Screen::kWidth, kH = pc98::Screen::kHeight;
}

Presenter::Presenter(const std::string& title, int scale, bool aspect, bool shown) {
  std::string why;
  sdl_ = sdl::load(&why);
  if (sdl_ == nullptr) {
    error_ = "cannot open a window: " + why;
    return;
  }
  // kx98 handles SIGINT and SIGTERM itself.
  sdl_->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The software renderer, drawing into the window's surface, and that surface sent straight
  // to the display (not through an OpenGL texture, which SDL would otherwise put under it).
  sdl_->SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
  sdl_->SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (sdl_->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    fail("");
    return;
  }
  video_ = true;
  const int logical_h = aspect ? 480 : kH;
  const Uint32 flags = SDL_WINDOW_RESIZABLE | (shown ? 0 : SDL_WINDOW_HIDDEN);
  window_ = sdl_->SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kW * scale, logical_h * scale, flags);
  if (window_ == nullptr) {
    fail("");
    return;
  }
  renderer_ = sdl_->SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) {
    fail("no renderer: ");
    return;
  }
  // The renderer scales the screen by whole numbers only, each pixel a square of its colour;
  // with aspect, 400 rows are stretched to 480.
  sdl_->SDL_RenderSetLogicalSize(renderer_, kW, logical_h);
  sdl_->SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  target_ = SDL_Rect{0, 0, kW, logical_h};
  SDL_RendererInfo info{};
  keeps_ = sdl_->SDL_GetRendererInfo(renderer_, &info) == 0 && info.name != nullptr &&
           std::string_view(info.name) == "software";
  texture_ = sdl_->SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     kW, kH);
  if (texture_ == nullptr) fail("no texture: ");
}

Presenter::~Presenter() {
  if (texture_ != nullptr) sdl_->SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) sdl_->SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) sdl_->SDL_DestroyWindow(window_);
  if (video_) sdl_->SDL_Quit();
}

bool Presenter::fail(const char* what) {
  error_ = std::string("cannot open a window: ") + what + sdl_->SDL_GetError();
  return false;
}

void Presenter::present(const pc98::Screen& screen, const Damage& damage) {
  static const Damage kWhole = Damage::whole_screen();
  const bool whole = std::exchange(stale_, false);
  const Damage& d = whole ? kWhole : damage;
  if (d.empty()) return;
  for (const Rect& r : d.bands) {
    if (r.empty()) continue;
    const SDL_Rect rect{r.x0, r.y0, r.width(), r.height()};
    const uint32_t* from =
        screen.pixels.data() + static_cast<size_t>(r.y0) * kW + static_cast<size_t>(r.x0);
    sdl_->SDL_UpdateTexture(texture_, &rect, from, kW * static_cast<int>(sizeof(uint32_t)));
  }
  if (keeps_ && !whole) {
    for (const Rect& r : d.bands)
      if (!r.empty()) draw(r);
  } else {
    sdl_->SDL_RenderSetClipRect(renderer_, nullptr);
    sdl_->SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_->SDL_RenderClear(renderer_);
    sdl_->SDL_RenderCopy(renderer_, texture_, nullptr, &target_);
  }
  sdl_->SDL_RenderPresent(renderer_);
}

void Presenter::draw(const Rect& r) {
  // Only the logical rows the screen's rows r are drawn to (with aspect, 400 stretched to
  // 480), the rest of the picture kept.
  const int y0 = r.y0 * target_.h / kH, y1 = ((r.y1 + 1) * target_.h + kH - 1) / kH;
  const SDL_Rect clip{r.x0, y0, r.width(), y1 - y0};
  sdl_->SDL_RenderSetClipRect(renderer_, &clip);
  sdl_->SDL_RenderCopy(renderer_, texture_, nullptr, &target_);
}

}  // namespace kx98
