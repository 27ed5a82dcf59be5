#include "frontend/presenter.h"

#include <algorithm>

namespace kx98 {

Presenter::Presenter(const std::string& title, int scale, bool aspect, bool shown)
    : aspect_(aspect) {
  if (!start_video()) return;
  const Uint32 flags = SDL_WINDOW_RESIZABLE | (shown ? 0 : SDL_WINDOW_HIDDEN);
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             pc98::Screen::kWidth * scale, logical_height() * scale, flags);
  if (window_ == nullptr) error_ = std::string("cannot open a window: ") + SDL_GetError();
}

Presenter::~Presenter() {
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (video_) SDL_Quit();
}

bool Presenter::start_video() {
  // kx98 handles SIGINT and SIGTERM itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window surface goes straight to the display, not through an OpenGL texture: that
  // costs a fraction of what a software OpenGL (as under Xvfb) takes for the few rectangles a
  // frame changes. SDL_FRAMEBUFFER_ACCELERATION in the environment can still choose otherwise.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error_ = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  video_ = true;
  return true;
}

void Presenter::layout() {
  k_ = std::max(1, std::min(surface_->w / pc98::Screen::kWidth, surface_->h / logical_height()));
  out_h_ = logical_height() * k_;
  off_x_ = std::max(0, (surface_->w - pc98::Screen::kWidth * k_) / 2);
  off_y_ = std::max(0, (surface_->h - out_h_) / 2);
  out_h_ = std::min(out_h_, surface_->h - off_y_);
}

void Presenter::present(const pc98::Screen& screen, Rect dirty) {
  if (surface_ == nullptr) {
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) return;
    layout();
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    dirty = Rect::whole_screen();
    full_ = true;
  }
  if (dirty.empty()) return;
  // Output rows whose source falls in the dirty rectangle.
  int oy0 = 0, oy1 = out_h_;
  while (oy0 < out_h_ && src_row(oy0) < dirty.y0) ++oy0;
  while (oy1 > oy0 && src_row(oy1 - 1) > dirty.y1) --oy1;
  if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
  draw_rows(screen, dirty, oy0, oy1);
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  if (full_) {
    SDL_UpdateWindowSurface(window_);
    full_ = false;
  } else {
    const int ox0 = dirty.x0 * k_, ox1 = (dirty.x1 + 1) * k_;
    const SDL_Rect rect{off_x_ + ox0, off_y_ + oy0, ox1 - ox0, oy1 - oy0};
    SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
  }
}

void Presenter::draw_rows(const pc98::Screen& screen, const Rect& dirty, int oy0, int oy1) {
  // Output columns whose source falls in the dirty rectangle.
  const int ox0 = dirty.x0 * k_, ox1 = (dirty.x1 + 1) * k_;
  const SDL_PixelFormat* format = surface_->format;
  // A surface of the screen's own pixel layout takes the pixels directly; any other gets
  // each row converted.
  const bool direct = format->BytesPerPixel == 4 && format->Rmask == 0xFF0000 &&
                      format->Gmask == 0xFF00 && format->Bmask == 0xFF;
  row_.resize(static_cast<size_t>(ox1 - ox0));
  for (int oy = oy0; oy < oy1; ++oy) {
    const uint32_t* src =
        screen.pixels.data() + static_cast<size_t>(src_row(oy)) * pc98::Screen::kWidth;
    uint8_t* line = static_cast<uint8_t*>(surface_->pixels) +
                    static_cast<size_t>(off_y_ + oy) * surface_->pitch;
    uint32_t* out = direct ? reinterpret_cast<uint32_t*>(line) + off_x_ + ox0 : row_.data();
    for (int x = dirty.x0; x <= dirty.x1; ++x)
      for (int r = 0; r < k_; ++r) *out++ = src[x];
    if (!direct)
      SDL_ConvertPixels(
          ox1 - ox0, 1, SDL_PIXELFORMAT_RGB888, row_.data(), (ox1 - ox0) * 4, format->format,
          line + static_cast<size_t>(off_x_ + ox0) * format->BytesPerPixel, surface_->pitch);
  }
}

}  // namespace kx98
