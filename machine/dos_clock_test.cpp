/*
 * Reads the time through INT 21h function 2Ch while a Machine waits from retrace to retrace. That
 * covers the configured start, the second boundaries and midnight. The last test uses a bare
 * DosClock with machine times given by hand, so it needs no waiting.
 */
#include "machine/dos_clock.h"

#include <gtest/gtest.h>

#include "machine/machine.h"

namespace pc98 {
namespace {

DosClock::Time dos_time(Machine& m) {
  Regs r;
  r.ax = 0x2C00;
  m.int21(r);
  return DosClock::Time{r.ch(), r.cl(), r.dh(), r.dl()};
}

// k is an absolute count, not a number of further retraces; a count already reached returns at
// once.
void wait_until_vsync(Machine& m, uint32_t k) {
  while (m.vsync_count() < k) m.wait_retrace();
}

TEST(DosClock, StartsAtTheConfiguredTime) {
  Config c;
  c.clock_h = 9;
  c.clock_m = 41;
  c.clock_s = 7;
  Machine m(c);
  const DosClock::Time t = dos_time(m);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 41);
  EXPECT_EQ(t.second, 7);
  EXPECT_EQ(t.hundredths, 0);
}

// At 56.42 Hz retrace 56 begins at 0.9926 s and retrace 57 at 1.0103 s; retrace 112 at
// 1.9851 s, 113 at 2.0028 s.
TEST(DosClock, SecondsRollOverAtTheRetraceThatCrossesTheBoundary) {
  Config c;
  c.clock_h = 12;
  c.clock_m = 0;
  c.clock_s = 30;
  Machine m(c);
  struct Step {
    uint32_t vsync;
    uint8_t second, hundredths;
  };
  // Hundredths are cut, not rounded: 1.9851 s after second 30 reads 31.98.
  for (Step s : {Step{56, 30, 99}, Step{57, 31, 1}, Step{112, 31, 98}, Step{113, 32, 0}}) {
    wait_until_vsync(m, s.vsync);
    const DosClock::Time t = dos_time(m);
    EXPECT_EQ(t.second, s.second) << "retrace " << s.vsync;
    EXPECT_EQ(t.hundredths, s.hundredths) << "retrace " << s.vsync;
  }
}

TEST(DosClock, MidnightWrapsToZero) {
  Config c;
  c.clock_h = 23;
  c.clock_m = 59;
  c.clock_s = 59;
  Machine m(c);
  // At 1.0103 s one whole second has passed: 86399 + 1 wraps to 0.
  wait_until_vsync(m, 57);
  const DosClock::Time t = dos_time(m);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
}

TEST(DosClock, SetTimeCarriesOnFromTheNewTime) {
  DosClock clock;
  clock.set(5'000'000'000, DosClock::Time{1, 2, 3, 50});
  const DosClock::Time t = clock.at(5'000'000'000 + 1'505'000'000);
  EXPECT_EQ(t.second, 5);
  EXPECT_EQ(t.hundredths, 0);
  EXPECT_EQ(t.minute, 2);
}

}  // namespace
}  // namespace pc98
