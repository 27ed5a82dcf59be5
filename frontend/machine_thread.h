#pragma once
// The session's program on a thread of its own, its machine clock running in real time. After
// every retrace the thread brings the composed screen up to date and, when it changed, hands
// it over to the window's thread and wakes it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "frontend/damage.h"
#include "machine/screen.h"
#include "machine/screen_tracker.h"

namespace pc98 {
class Font;
class Machine;
}  // namespace pc98

namespace kx98 {

class Session;

class MachineThread {
 public:
  // Composes the screen the machine shows now (the first take hands it over whole); nothing
  // runs yet. wake is called on the machine thread after each handed-over screen and once the
  // program ended.
  MachineThread(Session& session, const pc98::Font& font, bool stats, std::function<void()> wake);
  // Waits for the program (see join).
  ~MachineThread();
  MachineThread(const MachineThread&) = delete;
  MachineThread& operator=(const MachineThread&) = delete;

  // Starts machine time from now and the program on its thread.
  void start();
  bool done() const { return done_; }
  // Whether the screen changed since the last take.
  bool has_screen();
  // What changed of the newest screen since the last take, into the picture that holds what
  // was taken before (640 x 400, rows `pitch` pixels apart): where it changed.
  Damage take_screen(uint32_t* picture, int pitch);
  // Waits for the program to end and returns its exit status.
  int join();

  // The figures of the run on standard error: how late the retraces came, the screens
  // handed over and the processor time.
  void print_stats();

 private:
  void on_retrace(pc98::Machine& machine);

  Session& session_;
  const bool stats_;
  const std::function<void()> wake_;

  std::mutex mutex_;
  // The newest screen handed over: written by the machine thread only, under the lock, so
  // that thread reads it without one.
  pc98::Screen handed_;
  Damage dirty_;  // where it differs from the one taken last

  pc98::ScreenTracker tracker_;  // the machine thread's own
  std::chrono::steady_clock::time_point wall_start_;
  uint64_t machine_start_ = 0;
  std::vector<int64_t> lateness_ns_;  // per retrace: wall-clock time past its machine time
  size_t screens_ = 0;                // screens handed over

  std::atomic<bool> done_{false};
  int status_ = 0;
  std::thread thread_;
};

}  // namespace kx98
