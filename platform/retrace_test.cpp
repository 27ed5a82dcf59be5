/*
 * Checks the retrace wait with and without the hook, and what hooking changes and gives back on
 * the machine. Programs run inside run_as_program and collect retrace numbers, times or vectors,
 * which are compared after the program has ended. The tests also cover the trace of the mask
 * writes and a hook that outlives its program.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"
#include "platform/kit_testing.h"
#include "platform/platform.h"

namespace {

using kx98::testing::record_trace;
using kx98::testing::run_as_program;
using pc98::Interrupts;
using pc98::Machine;
using pc98::RetraceClock;

TEST(RetraceWait, WithoutTheHookReturnsAtTheStartOfTheNextRetrace) {
  Machine m;
  std::vector<uint64_t> times;
  run_as_program(m, [&] {
    for (int i = 0; i < 3; ++i) {
      retrace_wait();
      times.push_back(m.now_ns());
    }
  });
  EXPECT_EQ(times, (std::vector<uint64_t>{RetraceClock::retrace_time_ns(1),
                                          RetraceClock::retrace_time_ns(2),
                                          RetraceClock::retrace_time_ns(3)}));
}

// Each of the first three waits ends one retrace later, giving 1, 2 and 3.
TEST(RetraceWait, WithTheHookReturnsWhenTheCountChanges) {
  Machine m;
  std::vector<uint32_t> vsyncs;
  run_as_program(m, [&] {
    retrace_hook();
    for (int i = 0; i < 3; ++i) {
      retrace_wait();
      vsyncs.push_back(m.vsync_count());
    }
    // Something masks IRQ 2 for two retraces: the count stands still and the wait goes on.
    const uint8_t open = m.interrupts.master_mask;
    m.interrupts.master_mask |= Interrupts::kRetraceMaskBit;
    // Retraces 4 and 5 pass uncounted. The listener opens the mask during 5, too late for that one
    // to count, so the wait ends at 6.
    m.set_retrace_listener([&, open](Machine& mm) {
      if (mm.vsync_count() == 5) mm.interrupts.master_mask = open;
    });
    retrace_wait();
    vsyncs.push_back(m.vsync_count());
    m.set_retrace_listener(nullptr);
    retrace_unhook();
  });
  EXPECT_EQ(vsyncs, (std::vector<uint32_t>{1, 2, 3, 6}));
}

TEST(RetraceHook, InstallsTheCounterAndUnhookPutsBackVectorAndMask) {
  Machine m;
  const uint32_t boot_vector = m.interrupts.vectors[0x0A];
  int earlier_calls = 0;
  // Stands in for a handler installed before the program, so the test can tell whether it is
  // silent while hooked and callable afterwards.
  m.interrupts.handlers[0x0A] = [&] { ++earlier_calls; };
  struct Seen {
    uint32_t vector;
    bool open;
  };
  std::vector<Seen> seen;
  run_as_program(m, [&] {
    retrace_hook();
    seen.push_back({m.interrupts.vectors[0x0A], m.interrupts.retrace_enabled()});
    retrace_wait();
    retrace_unhook();
    seen.push_back({m.interrupts.vectors[0x0A], m.interrupts.retrace_enabled()});
    retrace_unhook();  // not hooked: nothing
    seen.push_back({m.interrupts.vectors[0x0A], m.interrupts.retrace_enabled()});
  });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0].vector, boot_vector);
  EXPECT_TRUE(seen[0].open);
  EXPECT_EQ(seen[1].vector, boot_vector);
  EXPECT_FALSE(seen[1].open) << "IRQ 2 was masked before the hook";
  EXPECT_EQ(seen[2].vector, boot_vector);
  EXPECT_EQ(earlier_calls, 0) << "the kit's handler replaced the earlier one";
  ASSERT_TRUE(m.interrupts.handlers[0x0A]);
  // Unhooking left IRQ 2 masked again, so it must be opened before the restored handler can run.
  m.out(0x02, 0x00);
  m.wait_retrace();
  EXPECT_EQ(earlier_calls, 1) << "the earlier handler is back";
}

// With IRQ 2 open beforehand the saved mask bit is 0, so unhooking leaves it open. Had the second
// hook saved the vector again, unhooking would put back the kit's address instead of the boot one.
TEST(RetraceHook, KeepsAnOpenMaskOpenAndHookingTwiceOnlyResetsTheCount) {
  Machine m;
  m.out(0x02, 0x00);
  std::vector<uint32_t> vsyncs;
  uint32_t vector_after_second_hook = 0, kit_vector = 0;
  run_as_program(m, [&] {
    retrace_hook();
    kit_vector = m.interrupts.vectors[0x0A];
    retrace_wait();
    retrace_wait();
    retrace_hook();  // count back to 0; the handler stays the kit's
    vector_after_second_hook = m.interrupts.vectors[0x0A];
    retrace_wait();
    // Two waits before the second hook and one after it make 3: resetting the count neither skips
    // nor adds a retrace.
    vsyncs.push_back(m.vsync_count());
    retrace_unhook();
  });
  EXPECT_EQ(vector_after_second_hook, kit_vector);
  EXPECT_EQ(vsyncs, (std::vector<uint32_t>{3}));
  EXPECT_TRUE(m.interrupts.retrace_enabled());
  EXPECT_EQ(m.interrupts.vectors[0x0A], Interrupts::boot_vector(0x0A));
}

TEST(RetraceHook, ItsMaskWritesAreTracedUnderIt) {
  Machine m;
  std::vector<pc98::TraceEvent> events;
  record_trace(m, events);
  run_as_program(m, [] {
    retrace_hook();
    retrace_unhook();
  });
  std::vector<std::string> lines;
  for (const auto& ev : events) lines.push_back(to_json(ev));
  // The hook clears bit value 4 for IRQ 2 and the unhook sets it again, so the second write equals
  // the boot mask. Both stand at depth 1, inside the operation that made them.
  const uint8_t boot = Interrupts::kBootMask;
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "{\"t\":0,\"vsync\":0,\"op\":\"retrace_hook\"}",
                       "{\"t\":0,\"vsync\":0,\"op\":\"out\",\"port\":2,\"value\":" +
                           std::to_string(boot & ~4) + ",\"depth\":1}",
                       "{\"t\":0,\"vsync\":0,\"op\":\"retrace_unhook\"}",
                       "{\"t\":0,\"vsync\":0,\"op\":\"out\",\"port\":2,\"value\":" +
                           std::to_string(boot) + ",\"depth\":1}",
                   }));
}

// If the hooked flag survived into the next program, its wait would watch a count that no handler
// on the new machine changes, and would never return.
TEST(RetraceState, AProgramStartForgetsAHookLeftInPlace) {
  Machine m;
  run_as_program(m, [] { retrace_hook(); });  // ends without unhooking
  std::vector<uint32_t> vsyncs;
  Machine fresh;
  run_as_program(fresh, [&] {
    retrace_wait();  // plain wait: the new machine has no hook
    vsyncs.push_back(fresh.vsync_count());
  });
  EXPECT_EQ(vsyncs, (std::vector<uint32_t>{1}));
  EXPECT_FALSE(fresh.interrupts.handlers[0x0A]);
}

}  // namespace
