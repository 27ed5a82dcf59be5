#include "frontend/player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

#include "machine/retrace_clock.h"

namespace kx98 {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kStart = 1000'000 * kMs;  // the host clock at the run's start

uint64_t retrace_ns(uint64_t k) {
  return pc98::RetraceClock::retrace_time_ns(k);
}

struct FakeClock final : HostClock {
  int64_t t = kStart;
  int64_t now_ns() const override { return t; }
};

// A screen whose waits move the fake clock on: a wait for a time jumps there (no screen wakes
// it early), a hold does what the person at the screen does meanwhile (on_hold, which has to
// let the machine go), and each picture shown is noted with its host time.
struct FakeScreen final : PlayerHost {
  explicit FakeScreen(FakeClock& c) : clock(c) {}
  void wait(std::optional<int64_t> until_ns) override {
    if (until_ns) {
      ASSERT_GT(*until_ns, clock.t) << "a wait for a time that has come";
      clock.t = *until_ns;
      ++waits;
      return;
    }
    ++holds;
    ASSERT_TRUE(on_hold) << "held with nobody to let go";
    on_hold(holds);
  }
  void show() override {
    shown_at.push_back(clock.t);
    if (on_show) on_show();
  }
  void poll() override {
    if (stop) throw std::runtime_error("stopped");
  }

  FakeClock& clock;
  std::function<void(int)> on_hold;  // with the count of holds so far
  std::function<void()> on_show;     // a screen whose drawing steers the player
  std::vector<int64_t> shown_at;
  int waits = 0, holds = 0;
  bool stop = false;
};

struct Fixture {
  explicit Fixture(PlayerRules rules = {}) : player(clock, rules) { player.start(0); }
  // Retrace k as the machine reaches it; the picture changes unless told otherwise.
  std::optional<int64_t> retrace(uint64_t k, bool changed = true) {
    return player.retrace(retrace_ns(k), changed, screen);
  }
  FakeClock clock;
  FakeScreen screen{clock};
  Player player;
};

TEST(Player, EachRetraceGoesOnAndIsShownAtItsOwnTime) {
  Fixture f;
  for (uint64_t k = 1; k <= 5; ++k) {
    EXPECT_EQ(f.retrace(k), 0);
    EXPECT_EQ(f.clock.t, kStart + static_cast<int64_t>(retrace_ns(k)));
  }
  ASSERT_EQ(f.screen.shown_at.size(), 5u);
  EXPECT_EQ(f.screen.shown_at[4], kStart + static_cast<int64_t>(retrace_ns(5)));
  // A retrace that changed nothing waits as well, and shows nothing.
  f.retrace(6, false);
  EXPECT_EQ(f.clock.t, kStart + static_cast<int64_t>(retrace_ns(6)));
  EXPECT_EQ(f.screen.shown_at.size(), 5u);
}

struct SpeedCase {
  Speed speed;
  int retraces;  // in one second of the host clock: floor(56.42 * speed)
};

class Speeds : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(Speeds, RunAsManyRetracesPerHostSecondAsTheyMultiply) {
  Fixture f;
  f.player.set_speed(GetParam().speed);
  int within = 0;
  for (uint64_t k = 1; f.clock.t <= kStart + 1000 * kMs; ++k) {
    f.retrace(k);
    if (f.clock.t <= kStart + 1000 * kMs) ++within;
  }
  EXPECT_EQ(within, GetParam().retraces);
}

INSTANTIATE_TEST_SUITE_P(Cases, Speeds,
                         ::testing::Values(SpeedCase{{1, 1}, 56}, SpeedCase{{2, 1}, 112},
                                           SpeedCase{{1, 2}, 28}));

TEST(Player, ASpeedChangesThePaceFromWhereTheHostClockIsWithoutAJump) {
  Fixture f;
  f.retrace(10);
  const int64_t at = f.clock.t + 5 * kMs;  // between retraces 10 and 11
  f.clock.t = at;
  f.player.set_speed({2, 1});
  const int64_t reached = static_cast<int64_t>(retrace_ns(10)) + 5 * kMs;
  f.retrace(11);
  EXPECT_EQ(f.clock.t, at + (static_cast<int64_t>(retrace_ns(11)) - reached) / 2);
  f.player.set_speed({1, 1});
  const int64_t t11 = f.clock.t;
  f.retrace(12);
  // To the nanosecond, which the division by the speed rounds down.
  EXPECT_NEAR(f.clock.t, t11 + static_cast<int64_t>(retrace_ns(12) - retrace_ns(11)), 1);
}

TEST(Player, APauseHoldsMachineTimeAndItGoesOnFromWhereItStood) {
  Fixture f;
  f.retrace(10);
  f.player.set_paused(true);
  int64_t held_at = 0;
  f.screen.on_hold = [&](int) {
    held_at = f.clock.t;
    f.clock.t += 5000 * kMs;  // five seconds paused
    f.player.set_paused(false);
  };
  // Held at retrace 11 once its time came, its picture on screen; let go five seconds later.
  EXPECT_EQ(f.retrace(11), 0);
  EXPECT_EQ(f.screen.holds, 1);
  EXPECT_EQ(held_at, kStart + static_cast<int64_t>(retrace_ns(11)));
  EXPECT_EQ(f.screen.shown_at.back(), held_at);
  // No retrace runs on to make up for the pause: the next one is one retrace later.
  const int64_t resumed = f.clock.t;
  EXPECT_EQ(f.retrace(12), 0);
  EXPECT_EQ(f.clock.t, resumed + static_cast<int64_t>(retrace_ns(12) - retrace_ns(11)));
}

TEST(Player, PausedAndGoingOnBeforeTheNextRetraceGoesOnFromThatRetrace) {
  Fixture f;
  f.retrace(10);
  f.player.set_paused(true);
  f.clock.t += 3000 * kMs;
  f.player.set_paused(false);
  f.retrace(11);
  EXPECT_EQ(f.screen.holds, 0);
  EXPECT_EQ(f.screen.waits, 1);  // retrace 10's only: 11 went on at once
  const int64_t t11 = f.clock.t;
  f.retrace(12);
  EXPECT_EQ(f.clock.t, t11 + static_cast<int64_t>(retrace_ns(12) - retrace_ns(11)));
}

TEST(Player, AStepWhilePausedLetsOneRetraceMorePass) {
  Fixture f;
  f.retrace(10);
  EXPECT_FALSE(f.player.step()) << "a step while playing";
  f.player.set_paused(true);
  std::vector<int64_t> held_at;
  f.screen.on_hold = [&](int) {
    held_at.push_back(f.clock.t);
    f.clock.t += 1000 * kMs;  // a second to press the key
    EXPECT_TRUE(f.player.step());
  };
  EXPECT_EQ(f.retrace(11), std::nullopt);  // let go by the step
  const int64_t stepped_at = f.clock.t;
  EXPECT_EQ(f.retrace(12), std::nullopt);  // held again at once, let go by a step again
  ASSERT_EQ(held_at.size(), 2u);
  EXPECT_EQ(held_at[0], kStart + static_cast<int64_t>(retrace_ns(11)));
  EXPECT_EQ(held_at[1], stepped_at);
  EXPECT_EQ(f.screen.shown_at.size(), 3u);  // 10's, and each held retrace's picture
  EXPECT_TRUE(f.player.paused());
}

TEST(Player, TheRetraceAStepRunsToIsHeldAtOnceWithTheChangesItLetGoOnScreen) {
  Fixture f;
  f.retrace(10);
  f.player.set_paused(true);
  // Stepped before retrace 11 came: 11 goes on at once, unshown, and 12, unchanged, is held
  // at once (its time has not come) with 11's picture shown then.
  EXPECT_TRUE(f.player.step());
  const int64_t t10 = f.clock.t;
  f.screen.on_hold = [&](int holds) {
    if (holds == 1) {
      EXPECT_TRUE(f.player.step());  // a step at once, without a moment between
    } else {
      f.player.set_paused(false);
    }
  };
  EXPECT_EQ(f.retrace(11), std::nullopt);
  EXPECT_EQ(f.retrace(12, false), std::nullopt);
  EXPECT_EQ(f.screen.holds, 1);
  ASSERT_EQ(f.screen.shown_at.size(), 2u);  // 10's, then 11's at the hold of 12
  EXPECT_EQ(f.screen.shown_at.back(), t10);
  // 13 is held at once as well, its own picture shown there; then it goes on.
  EXPECT_TRUE(f.retrace(13));
  EXPECT_EQ(f.screen.holds, 2);
  EXPECT_EQ(f.screen.waits, 1) << "a stepped retrace waited for its time";
  EXPECT_EQ(f.screen.shown_at.size(), 3u);
}

TEST(Player, AStepOrAResumeAskedForWhileTheHeldPictureIsShownIsNotWaitedFor) {
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "resume" : "step");
    Fixture f;
    f.player.set_paused(true);
    f.screen.on_show = [&] {
      f.screen.on_show = nullptr;
      if (resume) {
        f.player.set_paused(false);
      } else {
        EXPECT_TRUE(f.player.step());
      }
    };
    f.screen.on_hold = [](int) { FAIL() << "held with a step or a resume asked for"; };
    EXPECT_EQ(f.retrace(1).has_value(), resume);
    EXPECT_EQ(f.screen.holds, 0);
    EXPECT_EQ(f.player.paused(), !resume);
  }
}

struct LagCase {
  const char* name;
  std::optional<int64_t> max_lag_ns;
  int64_t behind_ns;    // how far the host clock jumps past retrace 10
  int went_on_at_once;  // retraces after it that do not wait
};

class Lag : public ::testing::TestWithParam<LagCase> {};

TEST_P(Lag, IsCaughtUpOrLetGoAsTheRulesSay) {
  Fixture f({GetParam().max_lag_ns, 0});
  f.retrace(10);
  f.clock.t += GetParam().behind_ns;  // the host held the machine back
  const int waits = f.screen.waits;
  int at_once = 0;
  for (uint64_t k = 11; f.screen.waits == waits; ++k) {
    const std::optional<int64_t> late = f.retrace(k);
    ASSERT_TRUE(late);
    if (f.screen.waits == waits) {
      ++at_once;
      EXPECT_GE(*late, 0);
    }
  }
  EXPECT_EQ(at_once, GetParam().went_on_at_once);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lag,
    ::testing::Values(
        // Every retrace of the second behind runs at once: 56 of them.
        LagCase{"caught_up", std::nullopt, 1000 * kMs, 56},
        // Beyond the limit, the machine goes on from where it is: one retrace at once.
        LagCase{"let_go", 250 * kMs, 1000 * kMs, 1},
        // Within it, caught up.
        LagCase{"within_the_limit", 250 * kMs, 200 * kMs, 11}),
    [](const ::testing::TestParamInfo<LagCase>& info) { return info.param.name; });

TEST(Player, AnUnchangedRetraceWithinTheLeadGoesOnWithoutWaiting) {
  const int64_t lead = 60 * kMs;  // three retraces and a bit
  Fixture f({250 * kMs, lead});
  f.retrace(1);
  const int64_t t1 = f.clock.t;
  // Three unchanged retraces run ahead of the host clock...
  for (uint64_t k = 2; k <= 4; ++k) EXPECT_LT(*f.retrace(k, false), 0);
  EXPECT_EQ(f.clock.t, t1);
  // ...the fourth would be more than the lead ahead: it waits for its time.
  f.retrace(5, false);
  EXPECT_EQ(f.clock.t, kStart + static_cast<int64_t>(retrace_ns(5)));
  // A picture is shown at its own time.
  f.retrace(6);
  EXPECT_EQ(f.screen.shown_at.back(), kStart + static_cast<int64_t>(retrace_ns(6)));
}

TEST(Player, TheScreensStopEndsAHold) {
  Fixture f;
  f.player.set_paused(true);
  f.screen.on_hold = [&](int) { f.screen.stop = true; };
  EXPECT_THROW(f.retrace(1), std::runtime_error);
}

struct CommandCase {
  HostCommand command;
  bool players;
  bool paused;  // after it, from playing
  Speed speed;
};

class Commands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Commands, ThePlayersOwnAreCarriedOutTheScreensAreLeft) {
  Fixture f;
  const CommandCase& c = GetParam();
  EXPECT_EQ(f.player.command(c.command), c.players);
  EXPECT_EQ(f.player.paused(), c.paused);
  EXPECT_EQ(f.player.speed(), c.speed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Commands,
    ::testing::Values(CommandCase{HostCommand::pause, true, true, {1, 1}},
                      CommandCase{HostCommand::step, true, false, {1, 1}},
                      CommandCase{HostCommand::speed_2, true, false, {2, 1}},
                      CommandCase{HostCommand::speed_half, true, false, {1, 2}},
                      CommandCase{HostCommand::speed_1, true, false, {1, 1}},
                      CommandCase{HostCommand::seek_back, true, false, {1, 1}},
                      CommandCase{HostCommand::seek_forward, true, false, {1, 1}},
                      CommandCase{HostCommand::seek_start, true, false, {1, 1}},
                      CommandCase{HostCommand::fullscreen, false, false, {1, 1}},
                      CommandCase{HostCommand::screenshot, false, false, {1, 1}},
                      CommandCase{HostCommand::help, false, false, {1, 1}}));

TEST(Player, ASeekLandsOnTheLastRetraceAtOrBeforeItsTime) {
  const std::pair<uint64_t, uint64_t> cases[] = {
      {0, 0},
      {retrace_ns(1) - 1, 0},
      {retrace_ns(1), retrace_ns(1)},
      {retrace_ns(2) - 1, retrace_ns(1)},
      {100'000'000'000, retrace_ns(5642)},
      {100'000'000'000 - 1, retrace_ns(5641)},
      {86'400'000'000'000, retrace_ns(4'874'688)},
  };
  for (const auto& [t, landing] : cases) EXPECT_EQ(retrace_at_or_before(t), landing) << t;
}

TEST(Player, SeeksGoFromWhereTheScreenIsNeverBeforeTheStart) {
  Fixture f;
  f.retrace(100);
  f.player.command(HostCommand::seek_forward);
  EXPECT_EQ(f.player.seeking(), retrace_ns(100) + 1000 * kMs);
  f.player.command(HostCommand::seek_forward);  // from where the first one goes
  EXPECT_EQ(f.player.time(), retrace_ns(100) + 2000 * kMs);
  f.player.command(HostCommand::seek_start);
  EXPECT_EQ(f.player.seeking(), 0u);
  f.player.command(HostCommand::seek_back);
  EXPECT_EQ(f.player.seeking(), 0u);
}

TEST(Player, ASeekBackRunsAgainAndAheadPassesUnseenThenLandsAndGoesOnFromThere) {
  Fixture f;
  f.retrace(100);
  f.player.seek(retrace_ns(50));
  EXPECT_THROW(f.player.passing(retrace_ns(101), f.screen), RunAgain);
  // The run again: power-on to retrace 49 pass without a wait or a picture.
  const int64_t t = f.clock.t;
  const size_t shown = f.screen.shown_at.size();
  for (uint64_t k = 0; k < 50; ++k) EXPECT_TRUE(f.player.passing(retrace_ns(k), f.screen)) << k;
  EXPECT_FALSE(f.player.passing(retrace_ns(50), f.screen));
  EXPECT_EQ(f.retrace(50), 0);
  EXPECT_EQ(f.clock.t, t);
  EXPECT_EQ(f.screen.shown_at.size(), shown + 1);
  EXPECT_EQ(f.player.seeking(), std::nullopt);
  // Machine time goes on at its pace from the landing.
  f.retrace(51);
  EXPECT_EQ(f.clock.t, t + static_cast<int64_t>(retrace_ns(51) - retrace_ns(50)));
}

TEST(Player, KeysGetTheTimeAfterTheRetraceTheyAreTakenAtAndWaitWhileASeekRuns) {
  Fixture f;
  f.player.press(0x34, 0x20);
  f.player.press(0x1c, 0x0d);
  const std::vector<TimedKey> taken = f.player.take_keys(retrace_ns(10));
  EXPECT_EQ(taken, (std::vector<TimedKey>{{retrace_ns(10) + 1, 0x34, 0x20},
                                          {retrace_ns(10) + 1, 0x1c, 0x0d}}));
  EXPECT_TRUE(f.player.take_keys(retrace_ns(11)).empty());
  f.player.press(0x34, 0x20);
  f.player.seek(retrace_ns(11));
  EXPECT_TRUE(f.player.take_keys(retrace_ns(12)).empty()) << "taken while a seek runs";
  // A run again gets the keys up to the landing, and forgets those after it.
  EXPECT_EQ(f.player.keys_for_run_again(), taken);
  f.player.seek(retrace_ns(10) - 1);
  EXPECT_EQ(f.player.keys_for_run_again(), std::vector<TimedKey>{});
  f.player.seek(retrace_ns(11));
  EXPECT_EQ(f.player.keys_for_run_again(), std::vector<TimedKey>{});
  // The one pressed meanwhile comes after the landing.
  EXPECT_FALSE(f.player.passing(retrace_ns(11), f.screen));
  EXPECT_EQ(f.player.take_keys(retrace_ns(11)),
            (std::vector<TimedKey>{{retrace_ns(11) + 1, 0x34, 0x20}}));
}

TEST(Player, PauseTwiceGoesOn) {
  Fixture f;
  f.player.command(HostCommand::pause);
  f.player.command(HostCommand::pause);
  EXPECT_FALSE(f.player.paused());
}

}  // namespace
}  // namespace kx98
