// The page's entry into the machine: a thin C interface that web/kx98.js calls. Each module
// instance holds one machine and one run (the kit binds a single machine at a time): the live
// run of the logo, paced against the page's clock, a recording in virtual time, or definit.
//
// The live run sleeps (Asyncify) in the retrace listener until the page's clock reaches the
// machine time of that retrace, so the machine keeps its own 56.42 Hz whatever the display's
// refresh rate. The page draws right then, and only when that retrace changed the screen: no
// animation-frame loop, and none of its wake-ups while paused. Each wake-up costs the browser
// far more than the machine's work between two retraces, so a retrace that changed nothing
// is not waited for unless the machine is already a few retraces ahead of the page's clock.
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/app/launcher.h"
#include "frontend/app/machine_options.h"
#include "frontend/app/main_guard.h"
#include "frontend/app/session.h"
#include "frontend/app/text_font.h"
#include "frontend/record/record.h"
#include "machine/machine.h"
#include "machine/screen_tracker.h"
#include "machine/trace.h"

// web/library.js
extern "C" void kx_screen_changed();
// Sleeps for ms (for ever when negative) or until kx_wake; only the live run calls it.
extern "C" void kx_wait(double ms);
extern "C" void kx_wake();

namespace {

// Thrown out of the retrace listener when the page stops a live run.
struct Stopped {};

// More than this behind the page's clock (a hidden tab, a debugger) and the machine is not
// rushed through the gap: it goes on from where it is.
constexpr double kMaxLagMs = 250;
// How far ahead of the page's clock the machine may run while its screen does not change: what
// it shows is still shown at its own time, and a key reaches it at most this much later than
// it would otherwise (three retraces).
constexpr double kLeadMs = 3 * 1000 / 56.42;

struct State {
  kx98::MachineOptions options;
  std::unique_ptr<kx98::Session> session;
  std::unique_ptr<pc98::ScreenTracker> tracker;
  std::vector<uint32_t> rgba = std::vector<uint32_t>(pc98::Screen::kWidth * pc98::Screen::kHeight);
  std::string trace;
  std::string error;
  // The machine option the last failure refused, by its command-line name ("--ems"), so that
  // the page can name it as it spells it; empty for any other failure.
  std::string error_option;
  std::vector<uint8_t> output;
  pc98::ScreenRect dirty;
  double origin_ms = 0;  // page time of machine time 0
  double paused_at = -1;
  bool step = false;      // asked for one picture more while paused
  bool stepping = false;  // running to that picture
  bool stop = false;
  bool running = false;
};

State& state() {
  static State s;
  return s;
}

// The recording the machine options are parsed with; nothing is written there but by kx_record.
const char kRecordingPath[] = "/recording.gif";

std::vector<std::string> lines_of(const char* text) {
  std::vector<std::string> args;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) args.push_back(line);
  return args;
}

// The machine options one a line as --name=value ("--ems=512\n--lines=20"); throws Failure.
// Each option is tried alone first, so that a refusal says which one it is.
kx98::MachineOptions parse_machine_lines(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    try {
      kx98::parse_machine_options({arg});
    } catch (const kx98::Failure&) {
      state().error_option = arg.substr(0, arg.find('='));
      throw;
    }
  }
  return kx98::parse_machine_options(args);
}

kx98::MachineOptions parse_machine_lines(const char* text) {
  return parse_machine_lines(lines_of(text));
}

// kx98 record's options for the page: the machine options and --once.
kx98::RecordOptions parse_record_lines(const char* text) {
  std::vector<std::string> args = lines_of(text);
  kx98::RecordOptions record;
  std::erase_if(args, [&](const std::string& a) { return a == "--once" && (record.once = true); });
  record.machine = parse_machine_lines(args);
  record.out = kRecordingPath;
  return record;
}

// Runs an entry point's work: whatever it throws becomes kx_error() and the result 2 (fail),
// so that nothing thrown leaves the module (the page would see a bare number).
template <class Work>
int guarded(int fail, Work&& work) {
  State& s = state();
  s.error.clear();
  s.error_option.clear();
  try {
    return work();
  } catch (...) {
    s.error = kx98::current_failure().message;
  }
  return fail;
}

void pace(pc98::Machine& m) {
  State& s = state();
  const bool changed = !s.tracker->observe(m).empty();
  bool shown = false;
  // The picture of this retrace, on screen at its time: the logo draws a new one every few
  // retraces, and the page draws nothing in between.
  const auto show = [&] {
    if (changed && !shown) kx_screen_changed();
    shown = true;
  };
  const auto due = [&] { return s.origin_ms + static_cast<double>(m.now_ns()) / 1e6; };
  if (s.stepping) {
    // A step runs to the next picture without waiting, shows it and holds there.
    if (!changed) return;
    s.stepping = false;
    show();
  } else if (!changed && s.paused_at < 0 && !s.stop && due() - emscripten_get_now() < kLeadMs) {
    return;
  }
  for (;;) {
    if (s.stop) throw Stopped{};
    if (s.paused_at >= 0) {
      if (s.step) {
        s.step = false;
        if (changed && !shown) {
          show();  // this retrace's picture, held back by the pause, is the next one
          continue;
        }
        s.stepping = true;
        return;
      }
      kx_wait(-1);  // until play, a step or stop
      continue;
    }
    const double now = emscripten_get_now();
    if (now - due() > kMaxLagMs) s.origin_ms += now - due();
    if (due() <= now) break;
    kx_wait(due() - now);
  }
  show();
}

void start_session(const kx98::Launch& launch) {
  State& s = state();
  s.session =
      std::make_unique<kx98::Session>(s.options, pc98::ClockMode::virtual_time, launch, stdout);
  s.trace.clear();
  s.session->machine().trace.set_sink([](const pc98::TraceEvent& ev) {
    std::string& t = state().trace;
    t += pc98::to_json(ev);
    t += '\n';
  });
  s.tracker = std::make_unique<pc98::ScreenTracker>(kx98::require_font());
}

}  // namespace

extern "C" {

// Sets the machine options (see parse_record_lines) and builds the machine as the filer leaves
// it, ready for kx_play. 0, or 2 with kx_error() saying what is wrong.
EMSCRIPTEN_KEEPALIVE int kx_setup(const char* options) {
  return guarded(2, [&] {
    State& s = state();
    if (s.running) throw kx98::Failure{kx98::kRuntimeStatus, "a run is in progress"};
    s.options = parse_machine_lines(options);
    s.options.max_machine_ns = 0;  // a live run goes on for as long as the page is open
    start_session(kx98::filer_launch());
    return 0;
  });
}

// Runs the logo in real time; returns its exit status, -1 when stopped, -2 when it could not
// run (kx_error()). Sleeps.
EMSCRIPTEN_KEEPALIVE int kx_play() {
  State& s = state();
  if (!s.session || s.running) {
    s.error = s.running ? "a run is in progress" : "no machine set up";
    s.error_option.clear();
    return -2;
  }
  s.running = true;
  s.stop = false;
  s.origin_ms = emscripten_get_now();
  if (s.paused_at >= 0) s.paused_at = s.origin_ms;
  pc98::Machine& m = s.session->machine();
  m.set_retrace_listener(pace);
  const int status = guarded(-2, [&] {
    try {
      return s.session->run();
    } catch (const Stopped&) {
      return -1;
    }
  });
  m.set_retrace_listener(nullptr);
  s.running = false;
  return status;
}

EMSCRIPTEN_KEEPALIVE void kx_pause(int paused) {
  State& s = state();
  const double now = emscripten_get_now();
  if (paused && s.paused_at < 0) {
    s.paused_at = now;
  } else if (!paused && s.paused_at >= 0) {
    // On from the machine's present time (steps may have moved it on while paused).
    if (s.session) s.origin_ms = now - static_cast<double>(s.session->machine().now_ns()) / 1e6;
    s.paused_at = -1;
    s.step = s.stepping = false;
    kx_wake();
  }
}

// One picture more while paused: the machine runs to the next retrace that changes the screen
// and holds there. 0 when not paused.
EMSCRIPTEN_KEEPALIVE int kx_step() {
  State& s = state();
  if (!s.running || s.paused_at < 0) return 0;
  s.step = true;
  kx_wake();
  return 1;
}

EMSCRIPTEN_KEEPALIVE void kx_stop() {
  state().stop = true;
  kx_wake();
}

// A key press (PC-9801 key code and character code) at the machine's present time. 0, or 2
// with kx_error().
EMSCRIPTEN_KEEPALIVE int kx_key(int scan, int code) {
  return guarded(2, [&] {
    State& s = state();
    if (s.session)
      s.session->machine().press_key_async(static_cast<uint8_t>(scan), static_cast<uint8_t>(code));
    return 0;
  });
}

// Machine time in milliseconds.
EMSCRIPTEN_KEEPALIVE double kx_time_ms() {
  State& s = state();
  return s.session ? static_cast<double>(s.session->machine().now_ns()) / 1e6 : 0;
}

// Retraces since power-on: the screen can only have changed when this has.
EMSCRIPTEN_KEEPALIVE int kx_vsync() {
  State& s = state();
  return s.session ? static_cast<int>(s.session->machine().vsync_count()) : 0;
}

// Brings the RGBA picture (kx_rgba) up to what the machine shows; returns 1 when something
// changed, inside the rectangle kx_dirty gives, 0 when nothing did, -1 with kx_error().
EMSCRIPTEN_KEEPALIVE int kx_frame() {
  return guarded(-1, [] {
    State& s = state();
    if (!s.session) return 0;
    s.dirty = s.tracker->update(s.session->machine());
    if (s.dirty.empty()) return 0;
    const pc98::Screen& screen = s.tracker->screen();
    for (int y = s.dirty.y0; y <= s.dirty.y1; ++y) {
      const size_t row = static_cast<size_t>(y) * pc98::Screen::kWidth;
      for (int x = s.dirty.x0; x <= s.dirty.x1; ++x) {
        const uint32_t rgb = screen.pixels[row + x];
        // Little-endian RGBA bytes, as ImageData holds them.
        s.rgba[row + x] =
            0xff000000u | ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
      }
    }
    return 1;
  });
}

EMSCRIPTEN_KEEPALIVE const uint32_t* kx_rgba() {
  return state().rgba.data();
}

// The changed rectangle of the last kx_frame: which 0..3 = x0, y0, width, height.
EMSCRIPTEN_KEEPALIVE int kx_dirty(int which) {
  const pc98::ScreenRect& r = state().dirty;
  switch (which) {
    case 0:
      return r.x0;
    case 1:
      return r.y0;
    case 2:
      return r.empty() ? 0 : r.width();
    default:
      return r.empty() ? 0 : r.height();
  }
}

// kx98 record with the options, in virtual time: the GIF in kx_output. Its status, or 2 with
// kx_error().
EMSCRIPTEN_KEEPALIVE int kx_record(const char* options) {
  return guarded(2, [&] {
    State& s = state();
    const int status = kx98::record_command(parse_record_lines(options));
    std::ifstream gif(kRecordingPath, std::ios::binary);
    s.output.assign(std::istreambuf_iterator<char>(gif), std::istreambuf_iterator<char>());
    std::remove(kRecordingPath);
    return status;
  });
}

// definit on a machine of the options: kx.def in kx_output. Its status (kx_error() says why
// when not 0), or 2 with kx_error().
EMSCRIPTEN_KEEPALIVE int kx_definit(const char* options) {
  return guarded(2, [&] {
    State& s = state();
    s.options = parse_machine_lines(options);
    const std::string path = "kx.def";
    std::remove(path.c_str());
    start_session(kx98::Launch{kx98::find_program("definit"), {}});
    const int status = s.session->run();
    std::ifstream def(path, std::ios::binary);
    s.output.assign(std::istreambuf_iterator<char>(def), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    if (status != 0) s.error = "definit ended with status " + std::to_string(status);
    return status;
  });
}

EMSCRIPTEN_KEEPALIVE const uint8_t* kx_output() {
  return state().output.data();
}
EMSCRIPTEN_KEEPALIVE int kx_output_size() {
  return static_cast<int>(state().output.size());
}
// The trace of the run so far, JSON Lines.
EMSCRIPTEN_KEEPALIVE const char* kx_trace() {
  return state().trace.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* kx_error() {
  return state().error.c_str();
}
// The command-line name of the machine option the last failure refused, or "".
EMSCRIPTEN_KEEPALIVE const char* kx_error_option() {
  return state().error_option.c_str();
}

}  // extern "C"
