#include "frontend/player/paced_run.h"

#include <optional>
#include <thread>

#include "frontend/player/player.h"
#include "frontend/player/steady_clock.h"
#include "machine/machine.h"

namespace kx98 {

namespace {

// A screen that shows nothing: the thread sleeps until each retrace's time. Nothing steers the
// run (no pause, no step), so no wait is for ever.
struct Sleeper final : PlayerHost {
  void wait(std::optional<int64_t> until_ns) override {
    if (!until_ns) return;
    std::this_thread::sleep_until(steady_time_point(*until_ns));
  }
  void show() override {}
};

// Every retrace waits for its time and every one fallen behind is caught up, as the window's
// are: machine time keeps to the wall clock over the whole run.
constexpr PlayerRules kPacedRules{std::nullopt, 0};

}  // namespace

int run_paced(Session& session) {
  const SteadyClock clock;
  Player player(clock, kPacedRules);
  Sleeper sleeper;
  pc98::Machine& machine = session.machine();
  player.start(machine.now_ns());
  // No screen: no retrace changes what is shown.
  machine.set_retrace_listener(
      [&](pc98::Machine& m) { player.retrace(m.now_ns(), false, sleeper); });
  struct Unhook {
    pc98::Machine& m;
    ~Unhook() { m.set_retrace_listener(nullptr); }
  } unhook{machine};
  return session.run();
}

}  // namespace kx98
