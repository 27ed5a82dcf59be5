/*
 * Checks the message's lifetime at its exact boundaries, the rounding of times and the text each
 * command leaves, with host times given by hand so that nothing waits.
 */
#include "frontend/player/messages.h"

#include <gtest/gtest.h>

namespace kx98 {
namespace {

struct StillClock final : HostClock {
  int64_t now_ns() const override { return 0; }
};

TEST(Messages, OneAtATimeForTwoSeconds) {
  Messages m;
  EXPECT_EQ(m.at(0), std::nullopt);
  EXPECT_EQ(m.until(), std::nullopt);
  m.show("Paused", 1000);
  EXPECT_EQ(m.at(1000), "Paused");
  EXPECT_EQ(m.at(1000 + Messages::kShownNs - 1), "Paused");
  EXPECT_EQ(m.at(1000 + Messages::kShownNs), std::nullopt);
  m.show("Speed 2\u00d7", 5000);  // in place of the one before
  EXPECT_EQ(m.at(5000), "Speed 2\u00d7");
  EXPECT_EQ(m.until(), 5000 + Messages::kShownNs);
}

TEST(Messages, TimesInHundredthsNeverPastTheMachines) {
  EXPECT_EQ(time_message(0), "0.00 s");
  EXPECT_EQ(time_message(4'000'000'000), "4.00 s");
  // Rounding to nearest would give 4.00 here; the integer division leaves 399 hundredths.
  EXPECT_EQ(time_message(3'999'999'999), "3.99 s");
  EXPECT_EQ(time_message(86'400'000'000'000), "86400.00 s");
}

TEST(Messages, EachCommandSaysWhatItDid) {
  StillClock clock;
  Player p(clock, {});
  // No retrace follows, so a seek stays under way and the next one counts from its target: 2.5 s
  // goes to 3.5, back to 2.5, then to 0.
  p.start(2'500'000'000);
  const struct {
    HostCommand command;
    std::optional<std::string> text;
  } cases[] = {
      {HostCommand::pause, "Paused"},          {HostCommand::pause, "Resumed"},
      {HostCommand::speed_2, "Speed 2\u00d7"}, {HostCommand::speed_half, "Speed 0.5\u00d7"},
      {HostCommand::speed_1, "Speed 1\u00d7"}, {HostCommand::seek_forward, "3.50 s"},
      {HostCommand::seek_back, "2.50 s"},      {HostCommand::seek_start, "0.00 s"},
      {HostCommand::step, std::nullopt},       {HostCommand::screenshot, std::nullopt},
  };
  // One player runs through the cases in order, so they depend on each other: the second pause
  // resumes what the first one paused, and the step comes when the player is no longer paused.
  for (const auto& c : cases) {
    p.command(c.command);
    EXPECT_EQ(command_message(c.command, p), c.text) << command_name(c.command);
  }
}

}  // namespace
}  // namespace kx98
