/*
 * Checks the icon by its colours, against the screen of a full run, at double size, and by the
 * Failure for sides below 1. Each icon made here runs the logo again in its own session, so no
 * test hands anything to another.
 */
#include "frontend/window/logo_icon.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frontend/app/failure.h"
#include "frontend/app/session.h"
#include "frontend/app/text_font.h"
#include "machine/screen_tracker.h"

namespace kx98 {
namespace {

TEST(LogoIcon, HoldsTheLetterOverTheBandsNotAnEmptyPatch) {
  const LogoIcon icon = logo_icon(kLogoIconSide);
  ASSERT_EQ(icon.side, kLogoIconSide);
  std::set<uint32_t> colours(icon.pixels.begin(), icon.pixels.end());
  // The letter's black outline, its light face and the band behind it.
  EXPECT_TRUE(colours.count(0xff000000u));
  EXPECT_GE(colours.size(), 4u);
  // A border row of the square is mostly the band, not the letter.
  int black_on_top_row = 0;
  // Pixels lie row by row, so the first side entries are the top row.
  for (int x = 0; x < icon.side; ++x) black_on_top_row += icon.pixels[x] == 0xff000000u;
  EXPECT_LT(black_on_top_row, icon.side);
  for (uint32_t p : icon.pixels) ASSERT_EQ(p >> 24, 0xffu) << "every pixel opaque";
}

TEST(LogoIcon, IsTheSquareOfTheScreenKx98ShotGivesAtItsMoment) {
  // The whole run, as kx98 shot --at 2.9 takes it: the icon's shortened run shows the same.
  Session session(MachineOptions{}, pc98::ClockMode::virtual_time, filer_launch(), nullptr);
  pc98::Machine& m = session.machine();
  pc98::ScreenTracker tracker(require_font());
  // Taken in before the run too, so the tracker holds a screen even before the first retrace.
  tracker.observe(m);
  m.set_retrace_listener([&](pc98::Machine& machine) {
    // The run goes on past 2.9 s, but the tracker keeps the last retrace up to then.
    if (machine.now_ns() <= 2'900'000'000) tracker.observe(machine);
  });
  session.run();
  // The listener refers to tracker, which is destroyed before session.
  m.set_retrace_listener(nullptr);
  tracker.compose();
  const LogoIcon icon = logo_icon(kLogoIconSide);
  for (int y = 0; y < kLogoIconSide; ++y)
    for (int x = 0; x < kLogoIconSide; ++x)
      ASSERT_EQ(icon.pixels[y * kLogoIconSide + x],
                0xff000000u | tracker.screen().at(317 + x, 195 + y))
          << x << "," << y;
}

TEST(LogoIcon, LargerSidesRepeatEachPixelWhole) {
  const LogoIcon small = logo_icon(kLogoIconSide), big = logo_icon(2 * kLogoIconSide);
  ASSERT_EQ(big.side, 2 * kLogoIconSide);
  // At side 64 the source column is x * 32 / 64: 0 and 1 read 0, 63 reads 31.
  for (int y = 0; y < big.side; ++y)
    for (int x = 0; x < big.side; ++x)
      ASSERT_EQ(big.pixels[y * big.side + x], small.pixels[(y / 2) * small.side + x / 2])
          << x << "," << y;
}

TEST(LogoIcon, ASideBelowOnePixelIsRefused) {
  for (int side : {0, -32}) {
    try {
      logo_icon(side);
      // Reached only when nothing was thrown; the loop still tries the next side.
      ADD_FAILURE() << side;
    } catch (const Failure& e) {
      EXPECT_EQ(e.message,
                "no icon of side " + std::to_string(side) + ": the side is at least 1 pixel");
    }
  }
}

}  // namespace
}  // namespace kx98
