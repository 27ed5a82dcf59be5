#pragma once
// The session's program on a thread of its own, its machine in virtual time played against the
// wall clock by the player (frontend/player/player.h). After every retrace the thread takes in
// what the machine shows, waits for the retrace's time and, when the picture changed, wakes
// the screen's thread, which composes the screen and draws what changed of it.
//
// The screen's thread steers the player (pause, step, speed, seek: the player holds the machine
// thread at retraces, or runs it unseen to a seek's time, again from power-on for a seek back:
// seek_run.h), hands it the keys for the machine and asks for screenshots, the screen of a
// retrace with its machine time. A seek past the program's end shows the end, and the thread
// then holds there until a seek back or the screen's close.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/app/changed_rect.h"
#include "frontend/player/player.h"
#include "frontend/player/seek_run.h"
#include "frontend/player/steady_clock.h"
#include "machine/screen.h"
#include "machine/screen_tracker.h"

namespace pc98 {
class Font;
class Machine;
}  // namespace pc98

namespace kx98 {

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
  MachineThread(SeekRun& run, const pc98::Font& font, bool stats, std::function<void()> wake);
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

  // --- steering, from the screen's thread --------------------------------------------------
  // The player's commands (pause, step, speed, seeks); false for the screen's own.
  bool command(HostCommand command);
  // What the player's command left to say (command_message in messages.h).
  std::optional<std::string> message_of(HostCommand command) const;
  // Whether the seeks are offered (SeekRun::can_seek).
  bool can_seek() const { return run_.can_seek(); }
  // A key press for the machine (PC-9801 key and character code).
  void press(uint8_t scan, uint8_t code);
  // The screen's close: lets a paused machine go on and presses ESC; at the end a seek went
  // past, the thread stops holding it.
  void close();
  bool paused() const;
  Speed speed() const;
  // The player's time (Player::time).
  uint64_t time() const;
  // Where the last seek landed since the last call, and whether that was the program's end.
  struct Landing {
    uint64_t t_ns = 0;
    bool end = false;
  };
  std::optional<Landing> take_landing();
  // The screen of the next retrace (of the one it is held at while paused) with its time;
  // take_screenshot has it once wake was called.
  void request_screenshot();
  std::optional<TimedScreen> take_screenshot();

  // The pictures the machine thread handed over so far (each a changed screen at its time).
  uint64_t pictures() const { return pictures_; }

  // The figures of the run on standard error: how late the retraces came, the screens the
  // screen showed and the processor time.
  void print_stats(size_t screens);

 private:
  class Pacing;

  // The runs of the program, again from power-on for each seek back; its status.
  int run_program();
  // After the program's end: true while a seek that went past it holds the screen there,
  // until the close (then false) or a seek back (RunAgain).
  bool hold_end();
  void on_retrace(pc98::Machine& machine);
  // What the machine shows taken in by the tracker; true when it changed.
  bool observe();
  // The picture taken in is due: the screen's thread may compose it.
  void hand_over();
  void serve_screenshot(const pc98::Machine& machine);

  SeekRun& run_;
  const bool stats_;
  const std::function<void()> wake_;
  const pc98::Font& font_;

  // Over the tracker. The machine thread only lets it take in what the machine shows (a copy
  // of its sources); the screen's thread composes from that copy, so that the screen's pixels
  // stay in the caches of the one thread that draws them.
  std::mutex mutex_;
  pc98::ScreenTracker tracker_;
  bool observed_ = false;  // taken in, not yet composed
  bool first_ = true;      // the whole screen not yet handed over

  std::chrono::steady_clock::time_point wall_start_;
  std::vector<int64_t> lateness_ns_;  // per retrace: wall-clock time past its due time
  double thread_cpu_s_ = 0;           // the machine thread's processor time, once it ended
  int64_t watching_ns_ = 0;           // of it taking in the screen (never waiting there)

  // The steering, under steer_mutex_; steer_cv_ wakes a machine thread the player holds.
  mutable std::mutex steer_mutex_;
  std::condition_variable steer_cv_;
  SteadyClock wall_clock_;
  Player player_;
  bool screenshot_asked_ = false;
  std::optional<TimedScreen> screenshot_;
  bool closed_ = false;
  std::optional<Landing> landing_;

  std::atomic<uint64_t> pictures_{0};
  std::atomic<bool> done_{false};
  int status_ = 0;
  std::exception_ptr error_;  // what the program's run threw, for join
  std::thread thread_;
};

}  // namespace kx98
