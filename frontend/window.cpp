#include "frontend/window.h"

#include <SDL2/SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "frontend/changed_rect.h"
#include "frontend/failure.h"
#include "frontend/host_keys.h"
#include "frontend/output_file.h"
#include "frontend/text_font.h"
#include "machine/key_codes.h"
#include "machine/screen.h"

namespace kx98 {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void on_signal(int sig) {
  g_signal = sig;
}

// Catches SIGINT and SIGTERM for the window's life, so that the event loop can quit at once.
class SignalWatch {
 public:
  SignalWatch() {
    g_signal = 0;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
  }
  ~SignalWatch() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  struct sigaction old_int_ {
  }, old_term_{};
};

// Blocks SIGINT and SIGTERM on the calling thread (the machine thread), so that they reach
// the event loop.
void block_quit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

[[noreturn]] void quit_now(int status) {
  discard_open_outputs();
  std::fflush(stdout);
  std::_Exit(status);
}

struct Stats {
  std::vector<int64_t> lateness_ns;  // per retrace: wall-clock time past its machine time
  size_t screens = 0;                // screens handed to the window
};

void print_stats(Stats& s, double wall_s) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::vector<int64_t>& l = s.lateness_ns;
  std::sort(l.begin(), l.end());
  const auto pct = [&](double p) {
    if (l.empty()) return 0.0;
    const size_t i = std::min(l.size() - 1, static_cast<size_t>(p * static_cast<double>(l.size())));
    return static_cast<double>(l[i]) / 1e6;
  };
  std::fprintf(stderr,
               "kx98 stats: retraces %zu, late p50 %.3f ms, p99 %.3f ms, max %.3f ms; screens "
               "%zu; cpu %.3f s over %.3f s (%.2f%% of a core)\n",
               l.size(), pct(0.5), pct(0.99), l.empty() ? 0.0 : static_cast<double>(l.back()) / 1e6,
               s.screens, cpu_s, wall_s, wall_s > 0 ? 100.0 * cpu_s / wall_s : 0.0);
}

// The window and its surface: the screen scaled by a whole number (the largest that fits),
// centred on black, each pixel doubled by hand so that only what changed is drawn and sent.
class Presenter {
 public:
  Presenter(const std::string& title, int scale, bool aspect) : aspect_(aspect) {
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               pc98::Screen::kWidth * scale, logical_height() * scale,
                               SDL_WINDOW_RESIZABLE);
  }
  ~Presenter() {
    if (window_) SDL_DestroyWindow(window_);
  }
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  bool ok() const { return window_ != nullptr; }
  // After a resize or an expose the whole window is drawn again.
  void invalidate() { surface_ = nullptr; }

  void present(const pc98::Screen& screen, Rect dirty) {
    if (surface_ == nullptr) {
      surface_ = SDL_GetWindowSurface(window_);
      if (surface_ == nullptr) return;
      layout();
      SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
      dirty = Rect::whole_screen();
      full_ = true;
    }
    if (dirty.empty()) return;
    // Output rows and columns whose source falls in the dirty rectangle.
    const int ox0 = dirty.x0 * k_, ox1 = (dirty.x1 + 1) * k_;
    int oy0 = 0, oy1 = out_h_;
    while (oy0 < out_h_ && src_row(oy0) < dirty.y0) ++oy0;
    while (oy1 > oy0 && src_row(oy1 - 1) > dirty.y1) --oy1;
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    const bool direct = surface_->format->BytesPerPixel == 4 &&
                        surface_->format->Rmask == 0xFF0000 && surface_->format->Gmask == 0xFF00 &&
                        surface_->format->Bmask == 0xFF;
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
            ox1 - ox0, 1, SDL_PIXELFORMAT_RGB888, row_.data(), (ox1 - ox0) * 4,
            surface_->format->format,
            line + static_cast<size_t>(off_x_ + ox0) * surface_->format->BytesPerPixel,
            surface_->pitch);
    }
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    if (full_) {
      SDL_UpdateWindowSurface(window_);
      full_ = false;
    } else {
      const SDL_Rect rect{off_x_ + ox0, off_y_ + oy0, ox1 - ox0, oy1 - oy0};
      SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    }
  }

 private:
  int logical_height() const { return aspect_ ? 480 : pc98::Screen::kHeight; }
  int src_row(int oy) const { return oy * pc98::Screen::kHeight / out_h_; }
  void layout() {
    k_ = std::max(1, std::min(surface_->w / pc98::Screen::kWidth, surface_->h / logical_height()));
    out_h_ = logical_height() * k_;
    off_x_ = std::max(0, (surface_->w - pc98::Screen::kWidth * k_) / 2);
    off_y_ = std::max(0, (surface_->h - out_h_) / 2);
    out_h_ = std::min(out_h_, surface_->h - off_y_);
  }

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  bool aspect_ = false, full_ = false;
  int k_ = 1, out_h_ = pc98::Screen::kHeight, off_x_ = 0, off_y_ = 0;
  std::vector<uint32_t> row_;
};

// The hand-over between the machine thread and the window.
struct Exchange {
  std::mutex mutex;
  pc98::Screen screen;  // the latest composed screen
  Rect dirty;           // where it differs from the one the window shows
  std::atomic<bool> wake_pending{false};
  std::atomic<bool> done{false};
  int status = 0;
};

bool init_video(std::string* error) {
  // kx98 handles SIGINT and SIGTERM itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window surface goes straight to the display, not through an OpenGL texture: that
  // costs a fraction of what a software OpenGL (as under Xvfb) takes for the few rectangles a
  // frame changes. SDL_FRAMEBUFFER_ACCELERATION in the environment can still choose otherwise.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  return true;
}

}  // namespace

bool window_available() {
  std::string error;
  if (!init_video(&error)) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

int run_in_window(Session& session, const WindowOptions& options) {
  const pc98::Font& font = require_font();
  std::string error;
  if (!init_video(&error)) throw Failure{kFailureStatus, error};
  struct VideoScope {
    ~VideoScope() { SDL_Quit(); }
  } video;
  Presenter window(options.title, options.scale, options.aspect);
  if (!window.ok())
    throw Failure{kFailureStatus, std::string("cannot open a window: ") + SDL_GetError()};
  const Uint32 wake_event = SDL_RegisterEvents(1);

  pc98::Machine& m = session.machine();
  Exchange x;
  Stats stats;
  pc98::compose_screen(m, font, x.screen);
  pc98::Screen shown = x.screen;
  window.present(shown, Rect::whole_screen());

  const auto wake = [&x, wake_event] {
    if (x.wake_pending.exchange(true)) return;
    SDL_Event ev{};
    ev.type = wake_event;
    SDL_PushEvent(&ev);
  };

  // Machine time runs from now.
  m.clock.anchor_wall_clock();
  const auto wall_start = std::chrono::steady_clock::now();
  const uint64_t machine_start = m.now_ns();
  pc98::Screen composed, last = x.screen;
  m.set_retrace_listener([&](pc98::Machine& machine) {
    if (options.stats) {
      const auto wall = std::chrono::steady_clock::now() - wall_start;
      const int64_t wall_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count();
      stats.lateness_ns.push_back(wall_ns - static_cast<int64_t>(machine.now_ns() - machine_start));
    }
    pc98::compose_screen(machine, font, composed);
    const Rect d = changed_rect(composed, last);
    if (d.empty()) return;
    std::swap(last, composed);
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      x.screen.pixels = last.pixels;
      x.dirty.add(d);
    }
    ++stats.screens;
    wake();
  });

  SignalWatch signals;
  std::thread machine_thread([&] {
    block_quit_signals();
    x.status = session.run();
    x.done = true;
    wake();
  });

  int closes = 0;
  while (!x.done) {
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, 100)) {
      do {
        if (ev.type == wake_event) {
          x.wake_pending = false;
        } else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) {
          // One close is a key for the program; the next one does not wait for it. (The
          // SDL_QUIT that follows the close of the only window is the same close.)
          if (++closes >= 2) quit_now(kQuitStatus);
          m.press_key_async(pc98::keys::kEsc.scan, pc98::keys::kEsc.code);
        } else if (ev.type == SDL_KEYDOWN && ev.key.repeat == 0) {
          if (const auto key = pc98_key(ev.key.keysym.sym, ev.key.keysym.mod))
            m.press_key_async(key->scan, key->code);
        } else if (ev.type == SDL_WINDOWEVENT &&
                   (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
          window.invalidate();
          window.present(shown, Rect::whole_screen());
        }
      } while (SDL_PollEvent(&ev));
    }
    if (g_signal != 0) quit_now(g_signal == SIGTERM ? kTerminateStatus : kQuitStatus);
    Rect dirty;
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      if (!x.dirty.empty()) {
        std::swap(shown, x.screen);
        x.screen.pixels = shown.pixels;
        dirty = x.dirty;
        x.dirty = Rect{};
      }
    }
    if (!dirty.empty()) window.present(shown, dirty);
  }
  machine_thread.join();
  m.set_retrace_listener(nullptr);
  if (options.stats) {
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    print_stats(stats, wall_s);
  }
  return x.status;
}

}  // namespace kx98
