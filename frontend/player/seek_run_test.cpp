#include "frontend/player/seek_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "frontend/app/session.h"
#include "frontend/app/text_font.h"
#include "machine/machine.h"
#include "machine/screen.h"
#include "machine/screen_tracker.h"

namespace kx98 {
namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint8_t kSpace = 0x34, kSpaceCode = 0x20;

std::unique_ptr<Session> fresh_session() {
  return std::make_unique<Session>(MachineOptions{}, pc98::ClockMode::virtual_time, filer_launch(),
                                   nullptr);
}

// The screen `kx98 shot --at` writes for machine time at, with the space bar pressed at keys.
pc98::Screen shot(uint64_t at, const std::vector<uint64_t>& keys) {
  MachineOptions o;
  o.key_at_ns = keys;
  Session s(o, pc98::ClockMode::virtual_time, filer_launch(), nullptr);
  pc98::Machine& m = s.machine();
  pc98::ScreenTracker t(require_font());
  t.observe(m);
  m.set_retrace_listener([&](pc98::Machine& machine) {
    if (machine.now_ns() <= at && machine.clock.next_retrace_ns() > at) t.observe(machine);
  });
  s.run();
  m.set_retrace_listener(nullptr);
  if (m.now_ns() <= at) {
    while (m.clock.next_retrace_ns() <= at) m.wait_retrace();
    t.observe(m);
  }
  t.compose();
  return t.screen();
}

struct FakeClock final : HostClock {
  int64_t t = 0;
  int64_t now_ns() const override { return t; }
};

// Thrown by a test's script to end the run where it has seen enough.
struct Enough {};

// A screen with the player and a run that seeks, as the window and the page have them: waits
// move the fake clock on, a hold runs the script's on_hold, and each retrace the player shows
// runs the script's at_retrace with the machine time.
struct Screen final : PlayerHost {
  Screen() : player(clock, PlayerRules{}), run(fresh_session(), fresh_session) {}

  void wait(std::optional<int64_t> until_ns) override {
    if (until_ns) {
      clock.t = std::max(clock.t, *until_ns);
      return;
    }
    ++holds;
    ASSERT_TRUE(on_hold) << "held with nobody to let go";
    on_hold();
  }
  void show() override {}
  void poll() override {
    for (const TimedKey& k : player.take_keys(machine->now_ns()))
      machine->queue_key_at(k.t_ns, k.scan, k.code);
  }
  void seeked(uint64_t machine_ns) override { landed.push_back(machine_ns); }

  void on_retrace(pc98::Machine& m) {
    machine = &m;
    ++retraces;
    const size_t landings = landed.size();
    if (player.passing(m.now_ns(), *this)) return;
    ++seen;
    tracker.observe(m);
    player.retrace(m.now_ns(), true, *this);
    if (landed.size() != landings) picture();
    if (at_retrace) at_retrace(m.now_ns());
  }
  // The picture on screen now.
  void picture() {
    tracker.compose();
    pictures.push_back(tracker.screen());
  }
  // Runs the program; false when the script ended it (Enough).
  bool play() {
    machine = &run.session().machine();
    player.start(0);
    try {
      status = run.run([this](pc98::Machine& m) { on_retrace(m); },
                       [this] { return player.keys_for_run_again(); });
      return true;
    } catch (const Enough&) {
      return false;
    }
  }
  FakeClock clock;
  Player player;
  SeekRun run;
  pc98::Machine* machine = nullptr;
  pc98::ScreenTracker tracker{require_font()};
  std::function<void()> on_hold;
  std::function<void(uint64_t)> at_retrace;
  std::vector<uint64_t> landed;
  std::vector<pc98::Screen> pictures;
  int holds = 0, retraces = 0, seen = 0, status = -1;
};

TEST(SeekRun, ASeekBackRunsAgainWithTheKeysPressedBeforeItsTime) {
  Screen s;
  uint64_t key_at = 0;
  s.at_retrace = [&](uint64_t t) {
    if (key_at == 0 && t >= 1000 * kMs) {
      s.player.press(kSpace, kSpaceCode);
      // Pressed after this retrace: the machine gets it right after the next one.
      key_at = retrace_at_or_before(t + 18 * kMs) + 1;
    } else if (s.landed.empty() && t >= 1300 * kMs) {
      s.player.seek(1200 * kMs);
    } else if (!s.landed.empty()) {
      throw Enough{};
    }
  };
  EXPECT_FALSE(s.play());
  ASSERT_EQ(s.landed.size(), 1u);
  EXPECT_EQ(s.landed[0], retrace_at_or_before(1200 * kMs));
  EXPECT_EQ(s.player.keys_for_run_again(), (std::vector<TimedKey>{{key_at, kSpace, kSpaceCode}}));
  ASSERT_EQ(s.pictures.size(), 1u);
  EXPECT_EQ(s.pictures[0].pixels, shot(1200 * kMs, {key_at}).pixels);
  // The key shows by then: without it the picture is another.
  EXPECT_NE(s.pictures[0].pixels, shot(1200 * kMs, {}).pixels);
}

TEST(SeekRun, KeysPressedAfterTheSeeksTimeAreForgotten) {
  Screen s;
  bool pressed = false;
  s.at_retrace = [&](uint64_t t) {
    if (!pressed && t >= 3000 * kMs) {
      s.player.press(kSpace, kSpaceCode);  // ends the logo early...
      pressed = true;
    } else if (pressed && s.landed.empty() && t >= 3100 * kMs) {
      s.player.seek(2000 * kMs);  // ...but the seek goes back to before it
    }
  };
  EXPECT_TRUE(s.play());
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(s.player.keys_for_run_again().empty());
  // The logo ran its whole length: the end the run without keys reaches.
  Session whole(MachineOptions{}, pc98::ClockMode::virtual_time, filer_launch(), nullptr);
  whole.run();
  EXPECT_EQ(s.run.session().machine().now_ns(), whole.machine().now_ns());
}

TEST(SeekRun, ASeekAheadRunsOnUnseenWithoutRunningAgain) {
  Screen s;
  s.at_retrace = [&](uint64_t t) {
    if (s.landed.empty() && t >= 1000 * kMs) {
      s.player.seek(5000 * kMs);
      s.seen = 0;
    } else if (!s.landed.empty()) {
      throw Enough{};
    }
  };
  const Session* first = &s.run.session();
  EXPECT_FALSE(s.play());
  EXPECT_EQ(s.seen, 1) << "retraces the player showed on the way";
  EXPECT_EQ(&s.run.session(), first) << "ran again";
  ASSERT_EQ(s.pictures.size(), 1u);
  EXPECT_EQ(s.pictures[0].pixels, shot(5000 * kMs, {}).pixels);
}

TEST(SeekRun, PausedASeekLandsPausedAndAStepGoesOnFromThere) {
  Screen s;
  s.player.set_speed({2, 1});
  int holds_after_landing = 0;
  std::vector<uint64_t> held_at;
  s.on_hold = [&] {
    held_at.push_back(s.machine->now_ns());
    if (s.landed.empty()) {
      s.player.seek(700 * kMs);  // back, while held
    } else if (++holds_after_landing == 1) {
      s.player.step();
    } else {
      throw Enough{};
    }
  };
  s.at_retrace = [&](uint64_t t) {
    if (t >= 2000 * kMs && !s.player.paused()) s.player.set_paused(true);
  };
  EXPECT_FALSE(s.play());
  ASSERT_EQ(s.landed.size(), 1u);
  EXPECT_TRUE(s.player.paused());
  EXPECT_EQ(s.player.speed(), (Speed{2, 1}));
  EXPECT_EQ(s.pictures[0].pixels, shot(700 * kMs, {}).pixels);
  // Held at the landing, then one step: the next retrace, held again.
  EXPECT_EQ(holds_after_landing, 2);
  ASSERT_GE(held_at.size(), 2u);
  EXPECT_EQ(held_at[held_at.size() - 2], s.landed[0]);
  EXPECT_EQ(held_at.back(), retrace_at_or_before(s.landed[0] + 20 * kMs));
}

TEST(SeekRun, ASeekPastTheEndLandsAtTheEndWithItsLastPicture) {
  Screen s;
  s.at_retrace = [&](uint64_t t) {
    if (t >= 1000 * kMs && !s.player.seeking() && s.landed.empty()) s.player.seek(20'000 * kMs);
  };
  EXPECT_TRUE(s.play());
  pc98::Machine& m = s.run.session().machine();
  EXPECT_TRUE(s.player.ended(m.now_ns(), s));
  ASSERT_EQ(s.landed.size(), 1u);
  EXPECT_EQ(s.landed[0], m.now_ns());
  EXPECT_EQ(s.player.time(), m.now_ns());
  s.tracker.observe(m);
  s.picture();
  EXPECT_EQ(s.pictures.back().pixels, shot(m.now_ns(), {}).pixels);
  // From the end, a seek back to before it runs the program again.
  s.player.seek(m.now_ns() - 1000 * kMs);
  EXPECT_THROW(s.player.ended(m.now_ns(), s), RunAgain);
}

}  // namespace
}  // namespace kx98
