// A seek of the player: the program run again from power-on in virtual time, unseen, to the
// seek's time, and the picture there taken in and composed, as the window and the page do for
// a seek back. 9 s lies past the logo's end (8.9 s): the seek lands at the end.
#include <benchmark/benchmark.h>

#include <memory>

#include "frontend/app/session.h"
#include "frontend/app/text_font.h"
#include "frontend/player/player.h"
#include "frontend/player/seek_run.h"
#include "machine/screen_tracker.h"

namespace {

struct StillClock final : kx98::HostClock {
  int64_t now_ns() const override { return 0; }
};

struct Landed {};

// Holds nothing and waits for nothing: the player lands the seek and the run stops there.
struct Screen final : kx98::PlayerHost {
  void wait(std::optional<int64_t>) override {}
  void show() override {}
  void seeked(uint64_t) override { landed = true; }
  bool landed = false;
};

std::unique_ptr<kx98::Session> fresh() {
  return std::make_unique<kx98::Session>(kx98::MachineOptions{}, pc98::ClockMode::virtual_time,
                                         kx98::filer_launch(), nullptr);
}

void BM_SeekFromPowerOn(benchmark::State& state) {
  const uint64_t to = static_cast<uint64_t>(state.range(0)) * 1'000'000;
  const pc98::Font& font = kx98::require_font();
  for (auto _ : state) {
    StillClock clock;
    kx98::Player player(clock, {});
    Screen screen;
    pc98::ScreenTracker tracker(font);
    kx98::SeekRun run(fresh(), fresh);
    player.start(0);
    player.seek(to);
    const auto at_retrace = [&](pc98::Machine& m) {
      if (player.passing(m.now_ns(), screen)) return;
      tracker.observe(m);
      player.retrace(m.now_ns(), true, screen);
      if (screen.landed) throw Landed{};
    };
    try {
      run.run(at_retrace, [] { return std::vector<kx98::TimedKey>{}; });
      player.ended(run.session().machine().now_ns(), screen);
      tracker.observe(run.session().machine());
    } catch (const Landed&) {
    }
    tracker.compose();
    benchmark::DoNotOptimize(tracker.screen().pixels.data());
  }
}
// Milliseconds of machine time.
BENCHMARK(BM_SeekFromPowerOn)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(9000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
