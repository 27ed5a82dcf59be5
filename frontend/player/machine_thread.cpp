#include "frontend/player/machine_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "frontend/app/cpu_time.h"
#include "frontend/app/quit_signals.h"
#include "frontend/app/session.h"
#include "frontend/player/messages.h"
#include "machine/machine.h"

namespace kx98 {

namespace {

// A screen waits for every retrace's time (a wake-up of a thread costs little) and catches up
// every retrace it fell behind.
constexpr PlayerRules kWindowRules{std::nullopt, 0};

}  // namespace

// The machine thread's side of the player at one retrace, under the steering's lock.
class MachineThread::Pacing final : public PlayerHost {
 public:
  Pacing(MachineThread& thread, pc98::Machine& machine, std::unique_lock<std::mutex>& lock)
      : thread_(thread), machine_(machine), lock_(lock) {}

  void wait(std::optional<int64_t> until_ns) override {
    if (!until_ns) {
      thread_.steer_cv_.wait(lock_);
      return;
    }
    thread_.steer_cv_.wait_until(lock_, steady_time_point(*until_ns));
  }
  void show() override { thread_.hand_over(); }
  void poll() override {
    // Keys pressed while the retrace waits (or is held) come right after it.
    for (const TimedKey& k : thread_.player_.take_keys(machine_.now_ns()))
      machine_.queue_key_at(k.t_ns, k.scan, k.code);
    if (thread_.screenshot_asked_) thread_.serve_screenshot(machine_);
  }
  void seeked(uint64_t machine_ns) override {
    thread_.landing_ = Landing{machine_ns, false};
    thread_.wake_();
  }

 private:
  MachineThread& thread_;
  pc98::Machine& machine_;
  std::unique_lock<std::mutex>& lock_;
};

MachineThread::MachineThread(SeekRun& run, const pc98::Font& font, bool stats,
                             std::function<void()> wake)
    : run_(run),
      stats_(stats),
      wake_(std::move(wake)),
      font_(font),
      tracker_(font),
      player_(wall_clock_, kWindowRules) {
  // The first compose() hands over this whole screen.
  tracker_.update(run_.session().machine());
}

MachineThread::~MachineThread() {
  close();
  // The program's failure, if any, goes with the one this destructor is part of.
  if (thread_.joinable()) thread_.join();
  run_.session().machine().set_retrace_listener(nullptr);
}

void MachineThread::start() {
  {
    std::lock_guard<std::mutex> lock(steer_mutex_);
    player_.start(run_.session().machine().now_ns());
  }
  wall_start_ = std::chrono::steady_clock::now();
  thread_ = std::thread([this] {
    block_quit_signals();
    // What stops the program is carried to join, on the screen's thread: an exception
    // leaving a thread's body would end the process without a word or a cleanup.
    try {
      status_ = run_program();
    } catch (...) {
      error_ = std::current_exception();
    }
    thread_cpu_s_ = thread_cpu_seconds();
    done_ = true;
    wake_();
  });
}

int MachineThread::run_program() {
  const auto listener = [this](pc98::Machine& machine) { on_retrace(machine); };
  const auto keys = [this] {
    std::lock_guard<std::mutex> lock(steer_mutex_);
    return player_.keys_for_run_again();
  };
  for (;;) {
    const int status = run_.run(listener, keys);
    try {
      if (!hold_end()) return status;
    } catch (const RunAgain&) {
      run_.start_again(keys());
    }
  }
}

bool MachineThread::hold_end() {
  pc98::Machine& m = run_.session().machine();
  const bool changed = observe();
  std::unique_lock<std::mutex> lock(steer_mutex_);
  Pacing pacing(*this, m, lock);
  if (!player_.ended(m.now_ns(), pacing)) return false;
  if (changed) hand_over();
  landing_->end = true;
  for (;;) {
    steer_cv_.wait(lock, [this] { return closed_ || screenshot_asked_ || player_.seeking(); });
    if (closed_) return false;
    if (screenshot_asked_) serve_screenshot(m);
    // Past the end again it lands there again; before it, the program runs again.
    if (player_.seeking() && player_.ended(m.now_ns(), pacing)) landing_->end = true;
  }
}

void MachineThread::on_retrace(pc98::Machine& machine) {
  {
    std::unique_lock<std::mutex> lock(steer_mutex_);
    Pacing pacing(*this, machine, lock);
    // Seeking, the machine runs on unseen: nothing taken in, nothing waited for.
    if (player_.passing(machine.now_ns(), pacing)) return;
  }
  const bool changed = observe();
  std::unique_lock<std::mutex> lock(steer_mutex_);
  Pacing pacing(*this, machine, lock);
  const std::optional<int64_t> late = player_.retrace(machine.now_ns(), changed, pacing);
  if (stats_ && late) lateness_ns_.push_back(*late);
}

bool MachineThread::observe() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Timed by the wall clock, inside the lock: the work does not sleep there, and the
  // thread's processor clock costs a system call for each reading, at every retrace.
  const auto t0 =
      stats_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const bool changed = !tracker_.observe(run_.session().machine()).empty();
  if (stats_)
    watching_ns_ +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
            .count();
  return changed;
}

void MachineThread::hand_over() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observed_ = true;
  }
  ++pictures_;
  wake_();
}

void MachineThread::serve_screenshot(const pc98::Machine& machine) {
  // Composed afresh: the tracker composes for the screen, a row at a time.
  screenshot_ = TimedScreen{pc98::Screen{}, machine.now_ns()};
  pc98::compose_screen(machine, font_, screenshot_->screen);
  screenshot_asked_ = false;
  // The screen's thread writes the file.
  wake_();
}

bool MachineThread::command(HostCommand command) {
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(steer_mutex_);
    done = player_.command(command);
  }
  steer_cv_.notify_all();
  return done;
}

std::optional<std::string> MachineThread::message_of(HostCommand command) const {
  std::lock_guard<std::mutex> lock(steer_mutex_);
  return command_message(command, player_);
}

void MachineThread::press(uint8_t scan, uint8_t code) {
  {
    std::lock_guard<std::mutex> lock(steer_mutex_);
    player_.press(scan, code);
  }
  steer_cv_.notify_all();
}

void MachineThread::close() {
  {
    std::lock_guard<std::mutex> lock(steer_mutex_);
    player_.set_paused(false);
    closed_ = true;
  }
  steer_cv_.notify_all();
}

uint64_t MachineThread::time() const {
  std::lock_guard<std::mutex> lock(steer_mutex_);
  return player_.time();
}

std::optional<MachineThread::Landing> MachineThread::take_landing() {
  std::lock_guard<std::mutex> lock(steer_mutex_);
  return std::exchange(landing_, std::nullopt);
}

bool MachineThread::paused() const {
  std::lock_guard<std::mutex> lock(steer_mutex_);
  return player_.paused();
}

Speed MachineThread::speed() const {
  std::lock_guard<std::mutex> lock(steer_mutex_);
  return player_.speed();
}

void MachineThread::request_screenshot() {
  {
    std::lock_guard<std::mutex> lock(steer_mutex_);
    screenshot_asked_ = true;
  }
  steer_cv_.notify_all();
}

std::optional<TimedScreen> MachineThread::take_screenshot() {
  std::lock_guard<std::mutex> lock(steer_mutex_);
  return std::exchange(screenshot_, std::nullopt);
}

bool MachineThread::has_screen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return observed_ || first_;
}

void MachineThread::compose(const std::function<void(const Rect&, const uint32_t*)>& each) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::exchange(first_, false)) each(Rect::whole_screen(), tracker_.screen().pixels.data());
  if (std::exchange(observed_, false)) tracker_.compose_lines(each);
}

int MachineThread::join() {
  if (thread_.joinable()) thread_.join();
  run_.session().machine().set_retrace_listener(nullptr);
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  return status_;
}

void MachineThread::print_stats(size_t screens) {
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
  const double cpu_s = process_cpu_seconds();
  std::vector<int64_t>& l = lateness_ns_;
  std::sort(l.begin(), l.end());
  const auto pct = [&](double p) {
    if (l.empty()) return 0.0;
    const size_t i = std::min(l.size() - 1, static_cast<size_t>(p * static_cast<double>(l.size())));
    return static_cast<double>(l[i]) / 1e6;
  };
  std::fprintf(stderr,
               "kx98 play: stats: retraces %zu, late p50 %.3f ms, p99 %.3f ms, max %.3f ms; "
               "screens %zu; cpu %.3f s over %.3f s (%.2f%% of a core), %.3f s of it the "
               "machine thread's, %.3f s of that watching the screen\n",
               l.size(), pct(0.5), pct(0.99), l.empty() ? 0.0 : static_cast<double>(l.back()) / 1e6,
               screens, cpu_s, wall_s, wall_s > 0 ? 100.0 * cpu_s / wall_s : 0.0, thread_cpu_s_,
               static_cast<double>(watching_ns_) / 1e9);
}

}  // namespace kx98
