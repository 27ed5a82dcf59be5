#include "frontend/window/window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/app/cpu_time.h"
#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/quit_signals.h"
#include "frontend/app/text_font.h"
#include "frontend/player/machine_thread.h"
#include "frontend/player/messages.h"
#include "frontend/player/screenshot_name.h"
#include "frontend/player/steady_clock.h"
#include "frontend/window/host_commands.h"
#include "frontend/window/logo_icon.h"
#include "frontend/window/presenter.h"
#include "frontend/window/sdl_library.h"
#include "frontend/window/text_box.h"
#include "machine/key_codes.h"
#include "machine/machine.h"

namespace kx98 {

namespace {

// Where the event loop sleeps, and how the machine thread wakes it. Under X11 the loop sleeps
// in poll() on the display's connection and an eventfd of its own, so that a wake costs one
// write, and SDL looks for events (a pump costs some system calls) only when Xlib or SDL hold
// some, the connection has more, or it last looked kPumpEvery ago: SDL keeps timers of its
// own there, the screen saver's among them. Elsewhere the loop sleeps in SDL_WaitEventTimeout
// and a wake is an event of its own (which SDL delivers by a round trip through the display
// server).
class Waker {
 public:
  static constexpr std::chrono::milliseconds kPumpEvery{100};

  Waker(const sdl::Library& sdl, const Presenter::X11Connection& x11)
      : sdl_(sdl), event_(sdl.SDL_RegisterEvents(1)), x11_(x11) {
    if (x11_.fd >= 0) wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~Waker() {
    if (wake_fd_ >= 0) close(wake_fd_);
  }
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  bool is_wake(const SDL_Event& ev) const { return ev.type == event_; }
  // From any thread; wakes once however often it is called before the loop wakes.
  void wake() {
    if (pending_.exchange(true)) return;
    if (wake_fd_ >= 0) {
      const uint64_t one = 1;
      if (write(wake_fd_, &one, sizeof one) < 0) {
        // Full: a wake is on its way already.
      }
      return;
    }
    SDL_Event ev{};
    ev.type = event_;
    sdl_.SDL_PushEvent(&ev);
  }
  // Sleeps until an event, a wake or timeout_ms have come; true with the event in ev.
  bool wait(SDL_Event* ev, int timeout_ms) {
    if (wake_fd_ < 0) return sdl_.SDL_WaitEventTimeout(ev, timeout_ms) != 0;
    // Events read already (by a round trip of the drawing, say) do not show on the connection.
    if (held_events() || pump_due()) {
      if (pump(ev)) return true;
    }
    x11_.flush();
    pollfd fds[2] = {{x11_.fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      uint64_t n = 0;
      if (read(wake_fd_, &n, sizeof n) < 0) {
        // Read by nobody else: nothing to do.
      }
      woken();
    }
    if (ready == 0 || fds[0].revents != 0 || pump_due()) return pump(ev);
    return false;
  }
  void woken() { pending_ = false; }

 private:
  bool held_events() const {
    return x11_.events_queued() || sdl_.SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  bool pump_due() const { return std::chrono::steady_clock::now() - pumped_ >= kPumpEvery; }
  bool pump(SDL_Event* ev) {
    pumped_ = std::chrono::steady_clock::now();
    return sdl_.SDL_PollEvent(ev) != 0;
  }

  const sdl::Library& sdl_;
  const Uint32 event_;
  const Presenter::X11Connection x11_;
  int wake_fd_ = -1;
  std::atomic<bool> pending_{false};
  std::chrono::steady_clock::time_point pumped_{};
};

bool is_window_event(const SDL_Event& ev, SDL_WindowEventID id) {
  return ev.type == SDL_WINDOWEVENT && ev.window.event == id;
}

std::vector<std::string> help_lines() {
  std::vector<std::string> lines{font_text(tr("kx98 host keys (F12, then the key)")), ""};
  for (const HostKeyHelp& h : host_key_help()) {
    std::string line = h.keys;
    line.resize(32, ' ');
    lines.push_back(font_text(line + tr(h.what)));
  }
  lines.push_back("");
  lines.push_back(font_text(tr("Every other key goes to the machine.")));
  return lines;
}

// What the window's events do: keys reach the machine or steer the window, a close presses
// ESC and a second one quits, a resize or an expose draws the window again.
class EventHandler {
 public:
  EventHandler(MachineThread& thread, Presenter& window, Waker& waker, const WindowOptions& options,
               std::function<void()> redraw)
      : thread_(thread),
        window_(window),
        waker_(waker),
        options_(options),
        redraw_(std::move(redraw)),
        fullscreen_(options.fullscreen) {}

  void handle(const SDL_Event& ev) {
    if (waker_.is_wake(ev)) {
      waker_.woken();
    } else if (is_window_event(ev, SDL_WINDOWEVENT_CLOSE)) {
      // One close is a key for the program; the next one does not wait for it. (The
      // SDL_QUIT that follows the close of the only window is the same close.) A paused
      // machine goes on, so that the key is seen.
      if (++closes_ >= 2) quit_now(kQuitStatus);
      thread_.close();
      thread_.press(pc98::keys::kEsc.scan, pc98::keys::kEsc.code);
      update_title();
    } else if (ev.type == SDL_KEYDOWN && ev.key.repeat == 0) {
      const WindowKeyAction a = keys_.press(ev.key.keysym.scancode, ev.key.keysym.mod);
      if (a.key) thread_.press(a.key->scan, a.key->code);
      if (a.command) command(*a.command);
    } else if (is_window_event(ev, SDL_WINDOWEVENT_EXPOSED) ||
               is_window_event(ev, SDL_WINDOWEVENT_SIZE_CHANGED)) {
      window_.invalidate();
      redraw_();
    }
  }

  // Writes the screenshot the machine thread took, if any.
  void write_screenshot() {
    const auto shot = thread_.take_screenshot();
    if (!shot) return;
    std::string path, error;
    if (save_screenshot(shot->screen, shot->t_ns, options_.screenshot_dir, &path, &error)) {
      std::fprintf(stderr, "%s: %s\n", options_.name.c_str(), trf("screenshot {0}", path).c_str());
      message(screenshot_message(path));
    } else {
      std::fprintf(stderr, "%s: %s\n", options_.name.c_str(), error.c_str());
      message(tr("Screenshot failed (see the terminal)"));
    }
  }

  // A seek that stopped at the program's end says so (one that landed shows the time it was
  // asked for already); a message gone is taken off the picture.
  void update_message() {
    if (const auto landing = thread_.take_landing(); landing && landing->end)
      message(trf("{0} (end)", time_message(landing->t_ns)));
    if (shown_message_ && !messages_.at(steady_now_ns())) {
      shown_message_ = false;
      window_.set_message("");
      redraw_();
    }
  }

 private:
  void message(const std::string& text) {
    messages_.show(text, steady_now_ns());
    shown_message_ = true;
    window_.set_message(font_text(text));
    redraw_();
  }

  void command(HostCommand c) {
    const bool seek = c == HostCommand::seek_back || c == HostCommand::seek_forward ||
                      c == HostCommand::seek_start;
    if (seek && !thread_.can_seek()) {
      message(tr("No seeking in this run"));
    } else if (thread_.command(c)) {
      if (const auto text = thread_.message_of(c)) message(*text);
    } else {
      switch (c) {
        case HostCommand::fullscreen:
          window_.toggle_fullscreen();
          fullscreen_ = !fullscreen_;
          if (fullscreen_) message(fullscreen_message());
          break;
        case HostCommand::screenshot:
          thread_.request_screenshot();
          break;
        case HostCommand::help:
          help_ = !help_;
          window_.set_overlay(help_ ? help_lines() : std::vector<std::string>{});
          redraw_();
          break;
        default:
          break;
      }
    }
    update_title();
  }

  void update_title() {
    std::string title = options_.title;
    // U+2014 EM DASH between the parts.
    const Speed speed = thread_.speed();
    if (speed.num != speed.den)
      title += speed.num > speed.den ? " \u2014 2\u00d7" : " \u2014 0.5\u00d7";
    if (thread_.paused()) title += std::string(" \u2014 ") + tr("paused");
    window_.set_title(title);
  }

  MachineThread& thread_;
  Presenter& window_;
  Waker& waker_;
  const WindowOptions& options_;
  const std::function<void()> redraw_;
  WindowKeys keys_;
  int closes_ = 0;
  bool help_ = false;
  bool fullscreen_ = false;
  Messages messages_;
  bool shown_message_ = false;
};

void signal_ready(int fd, unsigned long x11_window) {
  if (fd < 0) return;
  char line[64];
  const int n = x11_window != 0 ? std::snprintf(line, sizeof line, "ready %lu\n", x11_window)
                                : std::snprintf(line, sizeof line, "ready\n");
  // A reader that went away costs the run nothing. Standard output and error stay open (the
  // program's console goes to one of them).
  if (write(fd, line, static_cast<size_t>(n)) < 0) {
  }
  if (fd > 2) close(fd);
}

PresenterOptions presenter_options(const WindowOptions& options) {
  PresenterOptions p;
  p.title = options.title;
  p.name = options.name;
  p.scale = options.scale;
  p.aspect = options.aspect;
  p.smooth = options.smooth;
  p.fullscreen = options.fullscreen;
  return p;
}

void print_window_stats(double drawing_cpu, std::chrono::system_clock::time_point first_picture,
                        double first_cpu) {
  std::fprintf(stderr, "kx98 play: stats: window thread %.3f s of cpu, %.3f s of it drawing\n",
               thread_cpu_seconds(), drawing_cpu);
  // In unix time, for a benchmark to set against the moment it launched kx98.
  std::fprintf(stderr, "kx98 play: stats: first picture at %.6f s, %.3f s of cpu in\n",
               std::chrono::duration<double>(first_picture.time_since_epoch()).count(), first_cpu);
}

}  // namespace

std::unique_ptr<Session> window_session(MachineOptions options, const Launch& launch,
                                        std::FILE* console_out) {
  options.max_machine_ns = 0;
  return std::make_unique<Session>(options, pc98::ClockMode::virtual_time, launch, console_out);
}

int run_in_window(SeekRun& run, const WindowOptions& options) {
  const pc98::Font& font = require_font();
  if (options.ready_fd >= 0 && fcntl(options.ready_fd, F_GETFD) < 0)
    throw Failure{kUsageStatus,
                  trf("--ready-fd {0}: not an open file descriptor", options.ready_fd)};
  Presenter window(presenter_options(options));
  const sdl::Library& sdl = window.sdl();
  Waker waker(sdl, window.x11_connection());
  MachineThread machine(run, font, options.stats, [&waker] { waker.wake(); });
  // The window's thread composes the screen from what the machine thread took in and draws
  // each part of it that changed as soon as it is composed.
  double drawing_cpu = 0;  // the window thread's, in show_screen
  size_t screens = 0;      // frames that showed a change
  const auto show_screen = [&machine, &window, &drawing_cpu, &screens] {
    const double t0 = thread_cpu_seconds();
    window.begin();
    machine.compose([&window](const Rect& r, const uint32_t* lines) { window.update(r, lines); });
    if (window.end()) ++screens;
    drawing_cpu += thread_cpu_seconds() - t0;
  };
  show_screen();
  const auto first_picture = std::chrono::system_clock::now();
  const double first_cpu = process_cpu_seconds();
  signal_ready(options.ready_fd, window.x11_window());
  // The icon is the logo's own picture, run for it in virtual time: after the first
  // picture, so that the window does not wait for it.
  const LogoIcon icon = logo_icon(64);
  window.set_icon(icon.pixels, icon.side);

  const QuitSignals signals;
  machine.start();
  EventHandler events(machine, window, waker, options, show_screen);
  // The main thread sleeps in the event loop until an event or a wake: a screen handed over,
  // a screenshot taken or the program's end.
  while (!machine.done()) {
    SDL_Event ev;
    if (waker.wait(&ev, 100)) {
      do {
        events.handle(ev);
      } while (sdl.SDL_PollEvent(&ev));
    }
    if (const int status = signals.quit_status()) quit_now(status);
    if (machine.has_screen()) show_screen();
    events.write_screenshot();
    events.update_message();
  }
  const int status = machine.join();
  events.write_screenshot();
  if (options.stats) {
    machine.print_stats(screens);
    print_window_stats(drawing_cpu, first_picture, first_cpu);
  }
  return status;
}

}  // namespace kx98
