#pragma once
// The session's program on a thread of its own, its machine clock running in real time. After
// every retrace the thread takes in what the machine shows and, when that changed, wakes the
// window's thread, which composes the screen and draws what changed of it.
//
// The window's thread steers it at retraces: a pause holds the machine thread at the next
// retrace (machine time stops there, and when it goes on it goes on from that moment, so no
// retraces run on to catch up), a step lets one retrace more pass, a speed makes machine time
// run faster or slower than the wall clock, and a screenshot takes the screen of a retrace
// with its machine time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "frontend/app/changed_rect.h"
#include "machine/screen.h"
#include "machine/screen_tracker.h"

namespace pc98 {
class Font;
class Machine;
}  // namespace pc98

namespace kx98 {

class Session;

// A screen as a retrace left it, and that retrace's machine time.
struct TimedScreen {
  pc98::Screen screen;
  uint64_t t_ns = 0;
};

class MachineThread {
 public:
  // Composes the screen the machine shows now; nothing runs yet. wake is called on the machine
  // thread when what the machine shows changed, after a screenshot and once the program
  // ended.
  MachineThread(Session& session, const pc98::Font& font, bool stats, std::function<void()> wake);
  // Lets a paused machine go and waits for the program (see join).
  ~MachineThread();
  MachineThread(const MachineThread&) = delete;
  MachineThread& operator=(const MachineThread&) = delete;

  // Starts machine time from now and the program on its thread.
  void start();
  bool done() const { return done_; }
  // Whether the screen may have changed since the last compose().
  bool has_screen();
  // Composes what changed since the last call (everything, the first time) and calls each
  // with every rectangle of the screen that may have changed and the screen's lines it lies
  // in (whole, 640 pixels each, from the rectangle's first), as soon as they are composed,
  // while they are in the caches; the machine thread takes nothing in meanwhile.
  void compose(const std::function<void(const Rect&, const uint32_t* lines)>& each);
  // Waits for the program to end and returns its exit status, or throws what stopped it.
  int join();

  // --- steering, from the window's thread --------------------------------------------------
  void set_paused(bool paused);
  bool paused() const;
  // While paused: one retrace more, then paused again.
  void step();
  // Machine time at num / den times the wall clock's pace.
  void set_speed(uint32_t num, uint32_t den);
  // The screen of the next retrace (of the one it is held at while paused) with its time;
  // take_screenshot has it once wake was called.
  void request_screenshot();
  std::optional<TimedScreen> take_screenshot();

  // The figures of the run on standard error: how late the retraces came, the screens the
  // window showed and the processor time.
  void print_stats(size_t screens);

 private:
  void on_retrace(pc98::Machine& machine);
  // The screen's part of it: what the machine shows taken in by the tracker, and the wake.
  void on_retrace_screen();
  // At a retrace: takes the steering's requests, and holds the thread while paused.
  void steer(pc98::Machine& machine);
  void serve_screenshot(const pc98::Machine& machine);

  Session& session_;
  const bool stats_;
  const std::function<void()> wake_;
  const pc98::Font& font_;

  // Over the tracker. The machine thread only lets it take in what the machine shows (a copy
  // of its sources); the window's thread composes from that copy, so that the screen's pixels
  // stay in the caches of the one thread that draws them.
  std::mutex mutex_;
  pc98::ScreenTracker tracker_;
  bool observed_ = false;  // taken in, not yet composed
  bool first_ = true;      // the whole screen not yet handed over

  std::chrono::steady_clock::time_point wall_start_;
  std::vector<int64_t> lateness_ns_;  // per retrace: wall-clock time past its machine time
  double thread_cpu_s_ = 0;           // the machine thread's processor time, once it ended
  int64_t watching_ns_ = 0;           // of it taking in the screen (never waiting there)

  // The steering, under steer_mutex_; steering_ tells the machine thread to look.
  mutable std::mutex steer_mutex_;
  std::condition_variable steer_cv_;
  std::atomic<bool> steering_{false};
  bool paused_ = false, released_ = false;
  int steps_ = 0;
  uint32_t speed_num_ = 1, speed_den_ = 1;
  bool speed_changed_ = false;
  bool screenshot_asked_ = false;
  std::optional<TimedScreen> screenshot_;

  std::atomic<bool> done_{false};
  int status_ = 0;
  std::exception_ptr error_;  // what the program's run threw, for join
  std::thread thread_;
};

}  // namespace kx98
