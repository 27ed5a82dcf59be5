// The page's entry into the machine: a thin C interface that web/kx98.js calls. Each module
// instance holds one machine and one run (the kit binds a single machine at a time): the live
// run of the logo, paced against the page's clock, a recording in virtual time, or definit.
//
// The live run is the player's (frontend/player/player.h), against the page's clock: it sleeps
// (Asyncify) in the retrace listener until the page's clock reaches the machine time of that
// retrace, so the machine keeps its own 56.42 Hz whatever the display's refresh rate. The page
// draws right then, and only when that retrace changed the screen: no animation-frame loop,
// and none of its wake-ups while paused. Each wake-up costs the browser far more than the
// machine's work between two retraces, so a retrace that changed nothing is not waited for
// unless the machine is already a few retraces ahead of the page's clock.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/app/launcher.h"
#include "frontend/app/machine_options.h"
#include "frontend/app/main_guard.h"
#include "frontend/app/session.h"
#include "frontend/app/text_font.h"
#include "frontend/player/host_keys.h"
#include "frontend/player/messages.h"
#include "frontend/player/player.h"
#include "frontend/player/screenshot_name.h"
#include "frontend/player/seek_run.h"
#include "frontend/record/record.h"
#include "machine/machine.h"
#include "machine/screen_tracker.h"
#include "machine/trace.h"
#include "page_coders.h"

// web/library.js
extern "C" void kx_screen_changed();
// Sleeps for ms (for ever when negative) or until kx_wake; only the live run calls it.
extern "C" void kx_wait(double ms);
extern "C" void kx_wake();
// A seek of the live run landed at that machine time.
extern "C" void kx_seeked(double ms);

namespace {

// Thrown out of the retrace listener when the page stops a live run.
struct Stopped {};

// More than 250 ms behind the page's clock (a hidden tab, a debugger) and the machine is not
// rushed through the gap: it goes on from where it is. While its screen does not change it may
// run up to three retraces ahead of the page's clock: what it shows is still shown at its own
// time, and a key reaches it at most that much later than it would otherwise.
constexpr kx98::PlayerRules kPageRules{
    250'000'000, 3 * int64_t{pc98::RetraceClock::k100sInNs / pc98::RetraceClock::kRetracesPer100s}};

struct PageClock final : kx98::HostClock {
  int64_t now_ns() const override { return std::llround(emscripten_get_now() * 1e6); }
};

struct State {
  kx98::MachineOptions options;
  // The run's, again from power-on for a seek back (the live run's only).
  std::unique_ptr<kx98::SeekRun> run;
  std::unique_ptr<pc98::ScreenTracker> tracker;
  std::vector<uint32_t> rgba = std::vector<uint32_t>(pc98::Screen::kWidth * pc98::Screen::kHeight);
  std::string trace;
  std::string error;
  // The machine option the last failure refused, by its command-line name ("--ems"), so that
  // the page can name it as it spells it; empty for any other failure.
  std::string error_option;
  std::vector<uint8_t> output;
  pc98::ScreenRect dirty;
  PageClock clock;
  std::unique_ptr<kx98::Player> player;  // the live run's, from kx_setup on
  kx98::KeyRouter keys;
  bool stop = false;
  bool running = false;
  bool ended = false;  // the live run's program ended: a seek runs it again
};

State& state() {
  static State s;
  return s;
}

// The present run's session, if any.
kx98::Session* session() {
  State& s = state();
  return s.run ? &s.run->session() : nullptr;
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

// The file a run wrote, into kx_output, and off the module's file system; none: nothing.
void take_output(const char* path) {
  std::vector<uint8_t>& out = state().output;
  out.clear();
  if (std::FILE* f = std::fopen(path, "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) {
      const long n = std::ftell(f);
      if (n > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        out.resize(static_cast<size_t>(n));
        out.resize(std::fread(out.data(), 1, out.size(), f));
      }
    }
    std::fclose(f);
  }
  std::remove(path);
}

// kx98 record's options for the page: the machine options and --once.
kx98::RecordOptions parse_record_lines(const char* text) {
  std::vector<std::string> args = lines_of(text);
  kx98::RecordOptions record;
  std::erase_if(args, [&](const std::string& a) { return a == "--once" && (record.once = true); });
  record.machine = parse_machine_lines(args);
  record.out = kRecordingPath;
  record.gif_offload = page_coders();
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

// The page's side of the player: the sleep, the drawing, and a stop.
struct PageScreen final : kx98::PlayerHost {
  void wait(std::optional<int64_t> until_ns) override {
    if (!until_ns) return kx_wait(-1);
    // The clock has moved on since the player looked: a time passed meanwhile is no sleep for
    // ever (a negative one).
    kx_wait(std::max(0.0, static_cast<double>(*until_ns - state().clock.now_ns()) / 1e6));
  }
  void show() override { kx_screen_changed(); }
  void poll() override {
    State& s = state();
    if (s.stop) throw Stopped{};
    // Keys pressed while the retrace waits (or is held) come right after it.
    pc98::Machine& m = s.run->session().machine();
    for (const kx98::TimedKey& k : s.player->take_keys(m.now_ns()))
      m.queue_key_at(k.t_ns, k.scan, k.code);
  }
  void seeked(uint64_t machine_ns) override { kx_seeked(static_cast<double>(machine_ns) / 1e6); }
};

void pace(pc98::Machine& m) {
  State& s = state();
  PageScreen screen;
  // Seeking, the machine runs on unseen: nothing taken in, nothing waited for.
  if (s.player->passing(m.now_ns(), screen)) return;
  const bool changed = !s.tracker->observe(m).empty();
  s.player->retrace(m.now_ns(), changed, screen);
}

// A session of the launch on the machine options, its trace kept in the page from power-on.
std::unique_ptr<kx98::Session> make_session(const kx98::Launch& launch) {
  State& s = state();
  auto session =
      std::make_unique<kx98::Session>(s.options, pc98::ClockMode::virtual_time, launch, stdout);
  s.trace.clear();
  session->machine().trace.set_sink([](const pc98::TraceEvent& ev) {
    std::string& t = state().trace;
    t += pc98::to_json(ev);
    t += '\n';
  });
  return session;
}

void start_session(const kx98::Launch& launch) {
  State& s = state();
  s.run = std::make_unique<kx98::SeekRun>(make_session(launch),
                                          [launch] { return make_session(launch); });
  s.tracker = std::make_unique<pc98::ScreenTracker>(kx98::require_font());
}

// The live run to the program's end, again from power-on for each seek back (one that comes
// at the end too): its exit status.
int run_live() {
  State& s = state();
  const auto keys = [] { return state().player->keys_for_run_again(); };
  for (;;) {
    const int status = s.run->run(pace, keys);
    try {
      PageScreen screen;
      s.player->ended(s.run->session().machine().now_ns(), screen);
      return status;
    } catch (const kx98::RunAgain&) {
      s.run->start_again(keys());
    }
  }
}

// Little-endian RGBA bytes, as ImageData holds them, of a screen pixel (0x00RRGGBB).
constexpr uint32_t rgba_of(uint32_t rgb) {
  return 0xff000000u | ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
}

// Copies into rgba the pixels of the tracker's last compose that differ from it; returns the
// rectangle around them. The compose's rows hold every changed pixel but often many unchanged
// ones too (the whole width of a text row, a palette entry no pixel uses): what the page hands
// the browser, and whether it shows a new picture at all, is only what differs.
pc98::ScreenRect take_changed_pixels(const pc98::ScreenTracker& tracker,
                                     std::vector<uint32_t>& rgba) {
  const pc98::Screen& screen = tracker.screen();
  pc98::ScreenRect changed;
  for (const pc98::ScreenRect& row : tracker.composed_rows()) {
    for (int y = row.y0; y <= row.y1; ++y) {
      const size_t line = static_cast<size_t>(y) * pc98::Screen::kWidth;
      const uint32_t* from = screen.pixels.data() + line;
      uint32_t* to = rgba.data() + line;
      // The first and the last pixel that differ, then a plain copy between them.
      int first = row.x0;
      while (first <= row.x1 && rgba_of(from[first]) == to[first]) ++first;
      if (first > row.x1) continue;
      int last = row.x1;
      while (rgba_of(from[last]) == to[last]) --last;
      for (int x = first; x <= last; ++x) to[x] = rgba_of(from[x]);
      changed.add(pc98::ScreenRect{first, y, last, y});
    }
  }
  return changed;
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
    s.player = std::make_unique<kx98::Player>(s.clock, kPageRules);
    return 0;
  });
}

// Runs the logo in real time; returns its exit status, -1 when stopped, -2 when it could not
// run (kx_error()). Sleeps.
EMSCRIPTEN_KEEPALIVE int kx_play() {
  State& s = state();
  if (!s.run || s.running) {
    s.error = s.running ? "a run is in progress" : "no machine set up";
    s.error_option.clear();
    return -2;
  }
  s.running = true;
  s.stop = false;
  s.ended = false;
  s.player->start(s.run->session().machine().now_ns());
  const int status = guarded(-2, [&] {
    try {
      return run_live();
    } catch (const Stopped&) {
      return -1;
    }
  });
  s.run->session().machine().set_retrace_listener(nullptr);
  s.running = false;
  s.ended = status >= 0;
  return status;
}

EMSCRIPTEN_KEEPALIVE void kx_pause(int paused) {
  State& s = state();
  if (!s.player) return;
  s.player->set_paused(paused != 0);
  if (!paused) kx_wake();
}

// One retrace more while paused: the machine runs to the next retrace and holds there once the
// sleep ends (the page ends it at once through Module.kxWake, before its step() returns). 0 when
// not paused.
EMSCRIPTEN_KEEPALIVE int kx_step() {
  State& s = state();
  if (!s.running || !s.player || !s.player->step()) return 0;
  kx_wake();
  return 1;
}

// Carries out a player's command by its number (kx_host_keys' "commands"): 1 when it is the
// player's own (the speeds, the seeks: see kx_seek), 0 when it is the page's. The page pauses and
// steps through kx_pause and kx_step.
EMSCRIPTEN_KEEPALIVE int kx_command(int command) {
  State& s = state();
  if (!s.player || command < 0 || command > static_cast<int>(kx98::HostCommand::help)) return 0;
  const auto c = static_cast<kx98::HostCommand>(command);
  if (c == kx98::HostCommand::pause || c == kx98::HostCommand::step) return 0;
  if (!s.player->command(c)) return 0;
  // A seek once the program ended starts it again (kx_seek).
  if (s.player->seeking() && s.ended) {
    s.run->start_again(s.player->keys_for_run_again());
    s.ended = false;
  }
  kx_wake();  // a retrace waiting for its time waits at the new pace, or seeks
  return 1;
}

// Seeks the live run to machine time ms (see Player::seek): at once while it runs; once it
// ended, the program starts again from power-on and kx_play runs it there; before kx_play, the
// run starts there. kx_seeked tells where it landed. 0 without a live run.
EMSCRIPTEN_KEEPALIVE int kx_seek(double ms) {
  State& s = state();
  if (!s.player || !s.run || !(ms >= 0)) return 0;
  s.player->seek(static_cast<uint64_t>(std::llround(std::min(ms, 86400e3) * 1e6)));
  if (s.ended) {
    s.run->start_again(s.player->keys_for_run_again());
    s.ended = false;
  }
  kx_wake();
  return 1;
}

// What the player's command n left to say, as kx98 play's window shows it ("Paused", "Speed 2×",
// a seek's "4.00 s"; UTF-8), or "" (frontend/player/messages.h).
EMSCRIPTEN_KEEPALIVE const char* kx_command_message(int command) {
  static std::string text;
  State& s = state();
  text.clear();
  if (s.player && command >= 0 && command <= static_cast<int>(kx98::HostCommand::help))
    text = kx98::command_message(static_cast<kx98::HostCommand>(command), *s.player).value_or("");
  return text.c_str();
}

// The player's keys, JSON: {"commands": [names], "help": [[keys, what], ...]}.
EMSCRIPTEN_KEEPALIVE const char* kx_host_keys() {
  static const std::string json = kx98::host_keys_json();
  return json.c_str();
}

// Where the page writes a key's KeyboardEvent.code for kx_host_key (ASCII, up to 31 bytes and
// a 0): a call that passes a string (ccall) cannot be made while the live run sleeps.
EMSCRIPTEN_KEEPALIVE char* kx_key_code_buffer() {
  static char code[32];
  return code;
}

// A key press by its KeyboardEvent.code (alt: an Alt key held): 0 nothing, 1 the machine's key,
// 2 + n the player's command n.
EMSCRIPTEN_KEEPALIVE int kx_host_key(const char* code, int alt) {
  const kx98::KeyAction a = state().keys.press(code != nullptr ? code : "", alt != 0);
  if (a.command) return 2 + static_cast<int>(*a.command);
  return a.machine ? 1 : 0;
}

// Whether the next key is the player's (F12 came before it).
EMSCRIPTEN_KEEPALIVE int kx_host_armed() {
  return state().keys.armed() ? 1 : 0;
}

// The name a screenshot of the present machine time has (kx98-SSSSS.mmms.png, as kx98 play
// names its own).
EMSCRIPTEN_KEEPALIVE const char* kx_screenshot_name() {
  static std::string name;
  name = kx98::screenshot_name(session() ? session()->machine().now_ns() : 0);
  return name.c_str();
}

EMSCRIPTEN_KEEPALIVE void kx_stop() {
  state().stop = true;
  kx_wake();
}

// A key press (PC-9801 key code and character code): the machine gets it 1 ns after the
// present retrace (Player::take_keys). 0, or 2 with kx_error().
EMSCRIPTEN_KEEPALIVE int kx_key(int scan, int code) {
  return guarded(2, [&] {
    State& s = state();
    // Through the player, which remembers it for a run again after a seek back; the retrace
    // the live run waits at takes it at once.
    if (s.player) s.player->press(static_cast<uint8_t>(scan), static_cast<uint8_t>(code));
    kx_wake();
    return 0;
  });
}

// Machine time in milliseconds.
EMSCRIPTEN_KEEPALIVE double kx_time_ms() {
  return session() ? static_cast<double>(session()->machine().now_ns()) / 1e6 : 0;
}

// Retraces since power-on: the screen can only have changed when this has.
EMSCRIPTEN_KEEPALIVE int kx_vsync() {
  return session() ? static_cast<int>(session()->machine().vsync_count()) : 0;
}

// Brings the RGBA picture (kx_rgba) up to what the machine shows; returns 1 when a pixel
// changed, all of them inside the rectangle kx_dirty gives, 0 when none did, -1 with kx_error().
EMSCRIPTEN_KEEPALIVE int kx_frame() {
  return guarded(-1, [] {
    State& s = state();
    if (!session()) return 0;
    s.tracker->update(session()->machine());
    s.dirty = take_changed_pixels(*s.tracker, s.rgba);
    return s.dirty.empty() ? 0 : 1;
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
    // Nothing of an earlier run's is left to read as this one's.
    state().output.clear();
    const int status = kx98::record_command(parse_record_lines(options));
    take_output(kRecordingPath);
    return status;
  });
}

// definit on a machine of the options: kx.def in kx_output. Its status (kx_error() says why
// when not 0), or 2 with kx_error().
EMSCRIPTEN_KEEPALIVE int kx_definit(const char* options) {
  return guarded(2, [&] {
    State& s = state();
    s.output.clear();
    s.options = parse_machine_lines(options);
    const std::string path = "kx.def";
    std::remove(path.c_str());
    start_session(kx98::Launch{kx98::find_program("definit"), {}});
    const int status = session()->run();
    take_output(path.c_str());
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
