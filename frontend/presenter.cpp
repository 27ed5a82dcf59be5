#include "frontend/presenter.h"

#include <algorithm>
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

uint32_t* Presenter::lock(int* pitch) {
  void* pixels = nullptr;
  int bytes = 0;
  if (sdl_->SDL_LockTexture(texture_, nullptr, &pixels, &bytes) != 0) return nullptr;
  locked_ = true;
  *pitch = bytes / static_cast<int>(sizeof(uint32_t));
  return static_cast<uint32_t*>(pixels);
}

void Presenter::show(const Damage& damage) {
  if (std::exchange(locked_, false)) sdl_->SDL_UnlockTexture(texture_);
  const bool whole = std::exchange(stale_, false);
  if (!whole && damage.empty()) return;
  if (keeps_ && !whole) {
    for (const Rect& r : damage.bands)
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
  // Only the logical rows the screen's rows r are drawn to, the rest of the picture kept.
  // With aspect (400 rows stretched to 480) SDL's clipped stretch may round a row the other
  // way than the whole one: a row more on each side leaves no row showing an older picture.
  const int pad = target_.h == kH ? 0 : 1;
  const int y0 = std::max(0, r.y0 * target_.h / kH - pad);
  const int y1 = std::min(target_.h, ((r.y1 + 1) * target_.h + kH - 1) / kH + pad);
  const SDL_Rect clip{r.x0, y0, r.width(), y1 - y0};
  sdl_->SDL_RenderSetClipRect(renderer_, &clip);
  sdl_->SDL_RenderCopy(renderer_, texture_, nullptr, &target_);
}

}  // namespace kx98
