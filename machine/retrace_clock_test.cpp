/*
 * Tests the retrace clock alone and as a Machine drives it. Most tests run in virtual time, where
 * waits and drawing costs move time by exact amounts, so times and counts can be compared for
 * equality. The few that touch the wall clock mostly assert lower bounds, because a sleeping
 * thread may wake late. The last tests cover what happens at a retrace: interrupt handler,
 * listener and the delivery of queued keys.
 */
#include "machine/retrace_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "machine/machine.h"

namespace pc98 {
namespace {

Config virtual_config(uint32_t op_cost_us = 0) {
  Config c;
  c.clock = ClockMode::virtual_time;
  c.op_cost_us = op_cost_us;
  return c;
}

TEST(RetraceClock, RetraceTimesAreFloorOfKTimesPeriod) {
  struct Case {
    uint64_t k, ns;
  };
  // floor(k * 1e9 / 56.42)
  const Case cases[] = {
      {0, 0},
      {1, 17'724'211},
      {2, 35'448'422},
      {3, 53'172'633},
      {56, 992'555'831},
      {57, 1'010'280'042},
      {5642, 100'000'000'000},
      {5643, 100'017'724'211},
      {4'294'967'295ull, 76'124'907'745'480'326ull},
  };
  for (const Case& c : cases) EXPECT_EQ(RetraceClock::retrace_time_ns(c.k), c.ns) << c.k;
}

TEST(MachineClock, VirtualWaitsJumpToEachRetraceAndCountIt) {
  Machine m(virtual_config());
  EXPECT_EQ(m.vsync_count(), 0u);
  EXPECT_EQ(m.now_ns(), 0u);
  for (uint32_t k = 1; k <= 120; ++k) {
    m.wait_retrace();
    ASSERT_EQ(m.vsync_count(), k);
    ASSERT_EQ(m.now_ns(), RetraceClock::retrace_time_ns(k));
  }
  // 56 or 57 retraces a second: the second boundary falls between retrace 56 and 57.
  EXPECT_LT(RetraceClock::retrace_time_ns(56), 1'000'000'000u);
  EXPECT_GT(RetraceClock::retrace_time_ns(57), 1'000'000'000u);
  EXPECT_EQ(m.clock.sleeps(), 0u);
}

TEST(MachineClock, DrawingCostRunsTheRetracesItCrossesAtTheirOwnTime) {
  Machine m(virtual_config(5000));  // 5 ms an operation
  std::vector<uint64_t> seen;
  m.set_retrace_listener([&](Machine& mm) { seen.push_back(mm.now_ns()); });
  // Time moves in steps of 5 ms to 50 ms. The fourth operation (15 to 20 ms) crosses retrace 1 and
  // the eighth (35 to 40 ms) crosses retrace 2; retrace 3, at 53.2 ms, is not reached. The
  // listener must see the retrace's own time, not the end of the operation.
  for (int i = 0; i < 10; ++i) m.charge_op();
  EXPECT_EQ(m.now_ns(), 50'000'000u);
  ASSERT_EQ(seen.size(), 2u);  // retraces at 17.7 ms and 35.4 ms
  EXPECT_EQ(seen[0], RetraceClock::retrace_time_ns(1));
  EXPECT_EQ(seen[1], RetraceClock::retrace_time_ns(2));
  EXPECT_EQ(m.vsync_count(), 2u);
}

TEST(MachineClock, WithoutDrawingCostOperationsTakeNoTime) {
  Machine m(virtual_config());
  for (int i = 0; i < 1000; ++i) m.charge_op();
  m.catch_up();
  EXPECT_EQ(m.now_ns(), 0u);
  EXPECT_EQ(m.vsync_count(), 0u);
}

// The run limit stops the program at the first step past it, whether the step is a wait or a
// drawing cost, and never before; a limit of 0 is no limit.
TEST(MachineClock, RunLimitStopsTheFirstStepPastIt) {
  struct Case {
    uint32_t op_cost_us;
    uint64_t limit_ns;
    uint64_t stopped_after_ns;  // the machine's time when the limit was reached
  };
  // With waits, the second case puts the limit exactly on retrace 3, which still passes, so the
  // stop comes at retrace 4. With 300 ms operations the third ends at 900 ms and the fourth at
  // 1200 ms, the first past 1 s.
  const Case cases[] = {
      {0, 1'000'000'000, RetraceClock::retrace_time_ns(57)},  // retrace 56 is at 992 ms
      {0, RetraceClock::retrace_time_ns(3), RetraceClock::retrace_time_ns(4)},  // at it: goes on
      {300'000, 1'000'000'000, 1'200'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit_ns);
    Config config = virtual_config(c.op_cost_us);
    config.run_limit_ns = c.limit_ns;
    Machine m(config);
    bool stopped = false;
    try {
      // The bound makes a limit that never triggers fail the test instead of hanging it.
      for (int i = 0; i < 100'000; ++i) c.op_cost_us != 0 ? m.charge_op() : m.wait_retrace();
    } catch (const RunLimitReached& reached) {
      stopped = true;
      EXPECT_EQ(reached.limit_ns, c.limit_ns);
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(m.now_ns(), c.stopped_after_ns);
  }
  Machine unlimited(virtual_config());
  for (int i = 0; i < 100'000; ++i) unlimited.wait_retrace();  // 29.5 minutes
  EXPECT_EQ(unlimited.vsync_count(), 100'000u);
}

TEST(MachineClock, VirtualTimeNeverSleeps) {
  Machine m(virtual_config(100));
  for (int i = 0; i < 600; ++i) {
    m.wait_retrace();
    m.charge_op();
    m.catch_up();
  }
  EXPECT_EQ(m.clock.sleeps(), 0u);
}

TEST(MachineClock, RealTimeWaitSleepsUntilTheRetraceDeadline) {
  Config c;
  c.clock = ClockMode::real_time;
  Machine m(c);
  m.wait_retrace();
  // Lower bounds only: a late wake-up may let more than one retrace pass.
  EXPECT_GE(m.vsync_count(), 1u);
  EXPECT_GE(m.clock.sleeps(), 1u);
  EXPECT_GE(m.now_ns(), RetraceClock::retrace_time_ns(1));
}

TEST(RetraceClock, SpeedSetsHowMuchWallClockAMachineSecondTakes) {
  struct Case {
    uint32_t num, den;
    int64_t wall_ms_per_machine_s;
  };
  for (const Case c : {Case{1, 1, 1000}, Case{2, 1, 500}, Case{1, 2, 2000}}) {
    RetraceClock clock;
    // Moving to 5 s before the anchor is set leaves machine time on both sides of it, so 4 s to 5
    // s exercises the branch for times before the anchor.
    clock.advance_to(5'000'000'000);
    clock.set_speed(c.num, c.den);
    const auto wall = [&](uint64_t t) { return clock.wall_time_of(t); };
    using std::chrono::milliseconds;
    // After the anchor and before it (a retrace that came late) alike.
    EXPECT_EQ(wall(7'000'000'000) - wall(6'000'000'000), milliseconds(c.wall_ms_per_machine_s));
    EXPECT_EQ(wall(5'000'000'000) - wall(4'000'000'000), milliseconds(c.wall_ms_per_machine_s));
    // The speed starts from the machine time it was set at: nothing runs on or back.
    EXPECT_GE(clock.wall_now_ns(), 5'000'000'000u);
    // A minute of slack keeps a slow host from failing this, while a clock far ahead is still
    // caught.
    EXPECT_LT(clock.wall_now_ns(), 5'000'000'000u + 60'000'000'000u);
  }
}

TEST(RetraceClock, AnchorAfterAPauseLetsNoRetracesRunOn) {
  // A host that holds the machine re-anchors when it lets it go: the wall clock's time away
  // does not count as machine time.
  RetraceClock clock;
  clock.anchor_wall_clock();
  clock.sleep_until(RetraceClock::retrace_time_ns(3));
  clock.advance_to(RetraceClock::retrace_time_ns(3));
  const auto before = clock.wall_time_of(RetraceClock::retrace_time_ns(4));
  // 30 ms is longer than one period of 17.7 ms, so without a new anchor retrace 4 would already be
  // overdue.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  clock.anchor_wall_clock();
  // The new anchor pairs retrace 3's time with a moment at least 30 ms after that retrace was due,
  // so retrace 4 moves back by at least as much.
  EXPECT_GE(clock.wall_time_of(RetraceClock::retrace_time_ns(4)),
            before + std::chrono::milliseconds(30));
}

TEST(MachineRetrace, InterruptHandlerRunsOnlyWhileIrqTwoIsOpen) {
  Machine m(virtual_config());
  int calls = 0;
  m.interrupts.handlers[Interrupts::kRetraceVector] = [&] { ++calls; };
  ASSERT_FALSE(m.interrupts.retrace_enabled()) << "IRQ 2 is masked after boot";
  m.wait_retrace();
  EXPECT_EQ(calls, 0);
  // A set bit masks the interrupt, so clearing just this one opens it and leaves the other lines
  // as they were.
  m.out(0x02, m.interrupts.master_mask & ~Interrupts::kRetraceMaskBit);
  m.wait_retrace();
  m.wait_retrace();
  EXPECT_EQ(calls, 2);
  m.out(0x02, 0xFF);
  m.wait_retrace();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(m.in(0x02), 0xFF);
}

TEST(MachineRetrace, OrderIsCountKeysHandlerListener) {
  Machine m(virtual_config());
  std::vector<std::string> order;
  // Due at time 0, the key is waiting before the first retrace. The handler finding vsync=1 and
  // keys=1 shows that counting and key delivery both precede it.
  m.queue_key_at(0, 0x1C, 0x0D);
  m.out(0x02, 0x00);
  m.interrupts.handlers[Interrupts::kRetraceVector] = [&] {
    order.push_back("handler vsync=" + std::to_string(m.vsync_count()) +
                    " keys=" + std::to_string(m.keyboard.count()));
  };
  m.set_retrace_listener([&](Machine&) { order.push_back("listener"); });
  m.wait_retrace();
  EXPECT_EQ(order, (std::vector<std::string>{"handler vsync=1 keys=1", "listener"}));
}

TEST(MachineKeys, QueuedKeysArriveInTimeOrderOnceTheirTimeHasCome) {
  Machine m(virtual_config());
  const uint64_t t2 = RetraceClock::retrace_time_ns(2);
  // Queued first though due last, so insertion order alone would give the wrong result. One
  // nanosecond past retrace 2, it has to wait for retrace 3.
  m.queue_key_at(t2 + 1, 0x22, 'c');  // after retrace 2
  m.queue_key_at(t2, 0x20, 'a');      // at retrace 2
  m.queue_key_at(t2, 0x21, 'b');      // same time: after 'a'
  m.wait_retrace();
  EXPECT_TRUE(m.keyboard.empty());
  m.wait_retrace();
  ASSERT_EQ(m.keyboard.count(), 2);
  EXPECT_EQ(m.keyboard.pop().code, 'a');
  EXPECT_EQ(m.keyboard.pop().code, 'b');
  m.wait_retrace();
  ASSERT_EQ(m.keyboard.count(), 1);
  const Keyboard::Entry e = m.keyboard.pop();
  EXPECT_EQ(e.scan, 0x22);
  EXPECT_EQ(e.code, 'c');
}

TEST(MachineKeys, KeysFromAnotherThreadArriveAtTheNextCatchUp) {
  Machine m(virtual_config());
  std::thread window([&] {
    for (int i = 0; i < 8; ++i) m.press_key_async(0x10, static_cast<uint8_t>('q' + i % 2));
  });
  // Joining before the checks puts all eight key presses ahead of them, so the empty keyboard
  // shows delivery waiting for catch_up, not a slow thread.
  window.join();
  EXPECT_TRUE(m.keyboard.empty()) << "nothing is delivered behind the machine's back";
  m.catch_up();
  ASSERT_EQ(m.keyboard.count(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.keyboard.pop().code, 'q' + i % 2);
  // Delivering keys costs no virtual time.
  EXPECT_EQ(m.now_ns(), 0u);
}

}  // namespace
}  // namespace pc98
