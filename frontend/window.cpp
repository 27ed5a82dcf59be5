#include "frontend/window.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "frontend/failure.h"
#include "frontend/host_keys.h"
#include "frontend/machine_thread.h"
#include "frontend/presenter.h"
#include "frontend/quit_signals.h"
#include "frontend/sdl_library.h"
#include "frontend/text_font.h"
#include "machine/key_codes.h"
#include "machine/machine.h"

namespace kx98 {

namespace {

// Wakes the event loop from the machine thread: one wake event waits at a time.
class Waker {
 public:
  explicit Waker(const sdl::Library& sdl) : sdl_(sdl), event_(sdl.SDL_RegisterEvents(1)) {}
  bool is_wake(const SDL_Event& ev) const { return ev.type == event_; }
  void wake() {
    if (pending_.exchange(true)) return;
    SDL_Event ev{};
    ev.type = event_;
    sdl_.SDL_PushEvent(&ev);
  }
  void woken() { pending_ = false; }

 private:
  const sdl::Library& sdl_;
  const Uint32 event_;
  std::atomic<bool> pending_{false};
};

bool is_window_event(const SDL_Event& ev, SDL_WindowEventID id) {
  return ev.type == SDL_WINDOWEVENT && ev.window.event == id;
}

// What the window's events do: keys reach the machine, a close presses ESC and a second one
// quits, a resize or an expose draws the window again.
class EventHandler {
 public:
  EventHandler(pc98::Machine& machine, Presenter& window, Waker& waker)
      : machine_(machine), window_(window), waker_(waker) {}

  void handle(const SDL_Event& ev) {
    if (waker_.is_wake(ev)) {
      waker_.woken();
    } else if (is_window_event(ev, SDL_WINDOWEVENT_CLOSE)) {
      // One close is a key for the program; the next one does not wait for it. (The
      // SDL_QUIT that follows the close of the only window is the same close.)
      if (++closes_ >= 2) quit_now(kQuitStatus);
      machine_.press_key_async(pc98::keys::kEsc.scan, pc98::keys::kEsc.code);
    } else if (ev.type == SDL_KEYDOWN && ev.key.repeat == 0) {
      if (const auto key = pc98_key(ev.key.keysym.sym, ev.key.keysym.mod))
        machine_.press_key_async(key->scan, key->code);
    } else if (is_window_event(ev, SDL_WINDOWEVENT_EXPOSED) ||
               is_window_event(ev, SDL_WINDOWEVENT_SIZE_CHANGED)) {
      window_.invalidate();
      window_.show(Damage{});
    }
  }

 private:
  pc98::Machine& machine_;
  Presenter& window_;
  Waker& waker_;
  int closes_ = 0;
};

}  // namespace

bool window_available() {
  // The very steps run_in_window takes first, with a window nobody sees.
  return Presenter("kx98", 1, false, false).ok();
}

int run_in_window(Session& session, const WindowOptions& options) {
  const pc98::Font& font = require_font();
  Presenter window(options.title, options.scale, options.aspect);
  if (!window.ok()) throw Failure{kRuntimeStatus, window.error()};
  const sdl::Library& sdl = window.sdl();
  Waker waker(sdl);
  MachineThread machine(session, font, options.stats, [&waker] { waker.wake(); });
  // The picture goes from the machine thread straight into the window's texture.
  const auto show_screen = [&machine, &window] {
    int pitch = 0;
    if (uint32_t* picture = window.lock(&pitch)) window.show(machine.take_screen(picture, pitch));
  };
  show_screen();
  const auto first_picture = std::chrono::system_clock::now();

  const QuitSignals signals;
  machine.start();
  EventHandler events(session.machine(), window, waker);
  // The main thread sleeps in the event loop until an event or a wake: a screen handed over,
  // or the program's end.
  while (!machine.done()) {
    SDL_Event ev;
    if (sdl.SDL_WaitEventTimeout(&ev, 100)) {
      do {
        events.handle(ev);
      } while (sdl.SDL_PollEvent(&ev));
    }
    if (const int status = signals.quit_status()) quit_now(status);
    if (machine.has_screen()) show_screen();
  }
  const int status = machine.join();
  if (options.stats) {
    machine.print_stats();
    // In unix time, for a benchmark to set against the moment it launched kx98.
    std::fprintf(stderr, "kx98 play: stats: first picture at %.6f s\n",
                 std::chrono::duration<double>(first_picture.time_since_epoch()).count());
  }
  return status;
}

}  // namespace kx98
