#include "frontend/window/presenter.h"

#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/window/text_box.h"
#include "frontend/window/wayland_log.h"
#include "frontend/window/window_manager.h"
#include "machine/font.h"

namespace kx98 {

namespace {

constexpr int kW = pc98::Screen::kWidth, kH = pc98::Screen::kHeight;

constexpr const char* kNoDisplay = N_("no display (set DISPLAY or use kx98 record/shot/run)");

// SDL's drivers that show nothing: it falls back to them when no display answers.
bool shows_nothing(const char* driver) {
  if (driver == nullptr) return true;
  const std::string_view d(driver);
  return d == "offscreen" || d == "dummy" || d == "evdev";
}

bool asked_for(const char* driver) {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked != nullptr && driver != nullptr && std::string_view(asked) == driver;
}

}  // namespace

Presenter::Presenter(const PresenterOptions& options)
    : shape_h_(options.aspect ? 480 : kH), smooth_(options.smooth) {
  // A constructor that throws runs no destructor: what it made so far goes here.
  try {
    start_video(options.name);
    const SDL_Point size = open_window(options);
    make_renderer();
    if (options.fullscreen && !fullscreen_granted()) cover_from_the_start(size.x, size.y);
  } catch (...) {
    close();
    throw;
  }
}

Presenter::~Presenter() {
  close();
}

void Presenter::close() {
  if (overlay_ != nullptr) sdl_->SDL_DestroyTexture(overlay_);
  if (message_ != nullptr) sdl_->SDL_DestroyTexture(message_);
  if (texture_ != nullptr) sdl_->SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) sdl_->SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) sdl_->SDL_DestroyWindow(window_);
  if (video_) sdl_->SDL_Quit();
}

void Presenter::fail(const char* what) const {
  throw Failure{kRuntimeStatus,
                trf("cannot open a window: {0}", std::string(what) + sdl_->SDL_GetError())};
}

void Presenter::start_video(const std::string& name) {
  try {
    sdl_ = &sdl::library();
  } catch (const Failure& failure) {
    throw Failure{kRuntimeStatus, trf("cannot open a window: {0}", failure.message)};
  }
  // kx98 handles SIGINT and SIGTERM itself.
  sdl_->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The software renderer, drawing into the window's surface, and that surface sent straight
  // to the display (not through an OpenGL texture, which SDL would otherwise put under it).
  sdl_->SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
  sdl_->SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  // Keys reach the machine by their places on the keyboard, never as text, so the input
  // method SDL opens needs no compose table: Xlib's default one takes a third of the start-up's
  // processor time to parse. A table the user names is still read.
  setenv("XCOMPOSEFILE", "/dev/null", 0);
  hold_wayland_log();
  const bool started = sdl_->SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  // What Wayland's library said of a display it did not find, kx98 says in its own words.
  const std::vector<std::string> wayland = release_wayland_log(name + ": ");
  if (!started) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
      throw Failure{kRuntimeStatus, tr(kNoDisplay)};
    fail(wayland.empty() ? "" : ("Wayland: " + wayland.back() + "; SDL: ").c_str());
  }
  video_ = true;
  // Without a display SDL settles for a driver that shows nothing, and a run would play
  // unseen; only one asked for by name is taken.
  const char* driver = sdl_->SDL_GetCurrentVideoDriver();
  if (shows_nothing(driver) && !asked_for(driver)) throw Failure{kRuntimeStatus, kNoDisplay};
}

SDL_Point Presenter::open_window(const PresenterOptions& options) {
  // The first size: the scale asked for, made smaller to fit the display's usable area.
  int w = kW * options.scale, h = shape_h_ * options.scale;
  SDL_Rect usable{};
  if (sdl_->SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
      (w > usable.w || h > usable.h)) {
    const int whole = std::min(usable.w / kW, usable.h / shape_h_);
    if (whole >= 1) {
      w = kW * whole;
      h = shape_h_ * whole;
    } else if (usable.w * shape_h_ <= usable.h * kW) {
      w = usable.w;
      h = usable.w * shape_h_ / kW;
    } else {
      h = usable.h;
      w = usable.h * kW / shape_h_;
    }
  }
  const Uint32 flags = SDL_WINDOW_RESIZABLE | (options.shown ? 0 : SDL_WINDOW_HIDDEN) |
                       (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  window_ = sdl_->SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (window_ == nullptr) fail("");
  return SDL_Point{w, h};
}

void Presenter::make_renderer() {
  renderer_ = sdl_->SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) fail(tr("no renderer: "));
  SDL_RendererInfo info{};
  keeps_ = sdl_->SDL_GetRendererInfo(renderer_, &info) == 0 && info.name != nullptr &&
           std::string_view(info.name) == "software";
  texture_ = sdl_->SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     kW, kH);
  if (texture_ == nullptr) fail(tr("no texture: "));
  sdl_->SDL_SetTextureScaleMode(texture_, smooth_ ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

bool Presenter::x11_info(void** display, unsigned long* window) const {
  SDL_SysWMinfo info{};
  SDL_VERSION(&info.version);
  if (sdl_->SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return false;
  // X11's part of the union is a Display pointer, then the Window (an unsigned long); read
  // from SDL's own bytes, so that no X11 headers are needed.
  std::memcpy(display, info.info.dummy, sizeof *display);
  std::memcpy(window, info.info.dummy + sizeof(void*), sizeof *window);
  return true;
}

unsigned long Presenter::x11_window() const {
  void* display = nullptr;
  unsigned long window = 0;
  return x11_info(&display, &window) ? window : 0;
}

Presenter::X11Connection Presenter::x11_connection() const {
  X11Connection c;
  void* display = nullptr;
  unsigned long window = 0;
  if (!x11_info(&display, &window) || display == nullptr) return c;
  // Xlib's own functions, from the library SDL already loaded (and keeps loaded while the
  // window lasts): no X11 headers needed.
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return c;
  const auto connection_number = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XConnectionNumber"));
  const auto queued = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XEventsQueued"));
  const auto flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
  dlclose(x11);
  if (connection_number == nullptr || queued == nullptr || flush == nullptr) return c;
  c.fd = connection_number(display);
  c.display_ = display;
  c.queued_ = queued;
  c.flush_ = flush;
  return c;
}

void Presenter::fit() {
  int w = 0, h = 0;
  if (sdl_->SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) {
    w = kW;
    h = shape_h_;
  }
  // The largest picture of the screen's shape that the window holds: whole multiples of the
  // screen when the window is one.
  int tw = w, th = h;
  if (w * shape_h_ <= h * kW) {
    th = std::max(1, w * shape_h_ / kW);
  } else {
    tw = std::max(1, h * kW / shape_h_);
  }
  target_ = SDL_Rect{(w - tw) / 2, (h - th) / 2, tw, th};
}

void Presenter::begin() {
  frame_ = Damage{};
  whole_ = std::exchange(stale_, false);
  if (whole_) fit();
  // Only a whole scale by the nearest pixel maps each screen pixel to the same output pixels
  // whether or not the rest is drawn; the help box lies over the picture.
  const bool exact = target_.w % kW == 0 && !smooth_ && overlay_ == nullptr && message_ == nullptr;
  direct_ = keeps_ && !whole_ && exact;
}

void Presenter::update(const Rect& r, const uint32_t* lines) {
  if (r.empty()) return;
  const SDL_Rect part{r.x0, r.y0, r.width(), r.height()};
  void* pixels = nullptr;
  int bytes = 0;
  // SDL always locks a streaming texture; should it not, the part is missing from the
  // picture until it changes again.
  if (sdl_->SDL_LockTexture(texture_, &part, &pixels, &bytes) != 0) return;
  const Damage d = update_picture(
      lines, r,
      Picture{static_cast<uint32_t*>(pixels), bytes / static_cast<int>(sizeof(uint32_t))});
  sdl_->SDL_UnlockTexture(texture_);
  frame_.add(d);
  if (direct_)
    for (const Rect& band : d.bands)
      if (!band.empty()) draw(band);
}

bool Presenter::end() {
  const bool changed = !frame_.empty();
  if (!whole_ && !changed) return false;
  if (!direct_) {
    sdl_->SDL_RenderSetClipRect(renderer_, nullptr);
    // Black around the picture, where the window is not of its shape.
    int w = 0, h = 0;
    if (sdl_->SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || target_.x > 0 || target_.y > 0 ||
        target_.w < w || target_.h < h) {
      sdl_->SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      sdl_->SDL_RenderClear(renderer_);
    }
    sdl_->SDL_RenderCopy(renderer_, texture_, nullptr, &target_);
    if (overlay_ != nullptr) sdl_->SDL_RenderCopy(renderer_, overlay_, nullptr, &target_);
    if (message_ != nullptr) sdl_->SDL_RenderCopy(renderer_, message_, nullptr, &target_);
  } else {
    // Only the parts drawn go to the display, not the whole window: the display server copies
    // less, and less of the window's picture leaves the caches of the thread that draws it.
    // (The software renderer draws into the window's surface: this is its present.)
    std::array<SDL_Rect, Damage::kBands> parts{};
    int n = 0;
    for (const Rect& band : frame_.bands)
      if (!band.empty()) parts[static_cast<size_t>(n++)] = window_rect(band);
    sdl_->SDL_RenderFlush(renderer_);
    if (sdl_->SDL_UpdateWindowSurfaceRects(window_, parts.data(), n) == 0) return changed;
  }
  sdl_->SDL_RenderPresent(renderer_);
  return changed;
}

SDL_Rect Presenter::window_rect(const Rect& r) const {
  // With aspect (400 rows stretched to 480 and more) SDL's clipped stretch may round a row
  // the other way than the whole one: a row more on each side leaves no row showing an older
  // picture.
  const int pad = target_.h % kH == 0 ? 0 : 1;
  const int sx = target_.w / kW;
  const int y0 = std::max(0, r.y0 * target_.h / kH - pad);
  const int y1 = std::min(target_.h, ((r.y1 + 1) * target_.h + kH - 1) / kH + pad);
  return SDL_Rect{target_.x + r.x0 * sx, target_.y + y0, r.width() * sx, y1 - y0};
}

void Presenter::draw(const Rect& r) {
  // Only the window's rows and columns of the screen's r are drawn, the rest of the picture
  // kept.
  const SDL_Rect clip = window_rect(r);
  sdl_->SDL_RenderSetClipRect(renderer_, &clip);
  sdl_->SDL_RenderCopy(renderer_, texture_, nullptr, &target_);
}

void Presenter::set_title(const std::string& title) {
  sdl_->SDL_SetWindowTitle(window_, title.c_str());
}

void Presenter::toggle_fullscreen() {
  const bool full = (sdl_->SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (uncovered_.w != 0) {
    cover_display(false);
  } else if (full || fullscreen_granted()) {
    sdl_->SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    cover_display(true);
  }
  invalidate();
}

void Presenter::cover_display(bool cover) {
  if (!cover) {
    if (uncovered_.w == 0) return;
    sdl_->SDL_SetWindowSize(window_, uncovered_.w, uncovered_.h);
    sdl_->SDL_SetWindowPosition(window_, uncovered_.x, uncovered_.y);
    uncovered_ = SDL_Rect{};
    return;
  }
  SDL_Rect display{};
  if (sdl_->SDL_GetDisplayBounds(sdl_->SDL_GetWindowDisplayIndex(window_), &display) != 0 ||
      display.w <= 0 || display.h <= 0)
    return;
  sdl_->SDL_GetWindowPosition(window_, &uncovered_.x, &uncovered_.y);
  sdl_->SDL_GetWindowSize(window_, &uncovered_.w, &uncovered_.h);
  sdl_->SDL_SetWindowPosition(window_, display.x, display.y);
  sdl_->SDL_SetWindowSize(window_, display.w, display.h);
}

void Presenter::cover_from_the_start(int w, int h) {
  // The window is still of its first size, but SDL takes it for the display's, and would draw
  // for that and take the display's size for the one to go back to.
  sdl_->SDL_SetWindowFullscreen(window_, 0);
  sdl_->SDL_SetWindowSize(window_, w, h);
  cover_display(true);
}

bool Presenter::fullscreen_granted() const {
  void* display = nullptr;
  unsigned long window = 0;
  return !x11_info(&display, &window) || x11_grants_fullscreen(display);
}

void Presenter::set_icon(const std::vector<uint32_t>& pixels, int side) {
  // SDL copies the picture; the surface only lends it.
  SDL_Surface* s = sdl_->SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(pixels.data()), side, side, 32, side * 4, SDL_PIXELFORMAT_ARGB8888);
  if (s == nullptr) return;
  sdl_->SDL_SetWindowIcon(window_, s);
  sdl_->SDL_FreeSurface(s);
}

void Presenter::set_overlay(const std::vector<std::string>& lines) {
  if (overlay_ != nullptr) sdl_->SDL_DestroyTexture(overlay_);
  overlay_ = lines.empty() ? nullptr : box(lines, false);
  invalidate();
}

void Presenter::set_message(const std::string& text) {
  if (message_ != nullptr) sdl_->SDL_DestroyTexture(message_);
  message_ = text.empty() ? nullptr : box({text}, true);
  invalidate();
}

SDL_Texture* Presenter::box(const std::vector<std::string>& lines, bool bottom) {
  const std::vector<uint32_t> px = text_box_pixels(lines, bottom);
  SDL_Texture* t = sdl_->SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, kW, kH);
  if (t == nullptr) return nullptr;
  sdl_->SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  sdl_->SDL_UpdateTexture(t, nullptr, px.data(), kW * static_cast<int>(sizeof(uint32_t)));
  return t;
}

}  // namespace kx98
