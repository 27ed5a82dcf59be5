/*
 * Runs small programs on a machine to check what they receive, how their exit status comes back
 * and when the machine is bound. Plain functions serve as main routines, so what they see is
 * passed to the tests through globals. The last test checks how service calls and port writes
 * appear in the trace.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/kit_testing.h"
#include "platform/platform.h"

namespace {

using pc98::Machine;

std::vector<std::string> g_argv;
pc98::Machine* g_seen_machine = nullptr;
int g_resets = 0;

int record_args(int argc, char** argv) {
  // Copies the strings, as argv points into storage that is gone once run_program returns.
  g_argv.assign(argv, argv + argc);
  g_seen_machine = kx98::bound_machine();
  EXPECT_EQ(argv[argc], nullptr);
  return 7;
}

int end_through_dos(int, char**) {
  throw pc98::ProgramTerminated{3};
}

TEST(RunProgram, PassesNameAndArgumentsAndReturnsTheStatus) {
  Machine m;
  g_resets = 0;
  const kx98::Program program{"opening", [] { ++g_resets; }, &record_args};
  // Bytes above 7Fh must reach the program unaltered.
  const std::string marker = "\x83\x50\x83\x8B";
  EXPECT_EQ(kx98::run_program(m, program, {marker, "b"}), 7);
  EXPECT_EQ(g_argv, (std::vector<std::string>{"opening", marker, "b"}));
  EXPECT_EQ(g_seen_machine, &m);
  EXPECT_EQ(g_resets, 1);
  EXPECT_EQ(kx98::bound_machine(), nullptr);
}

TEST(RunProgram, AProgramEndedByDosGivesItsStatus) {
  Machine m;
  const kx98::Program program{"definit", nullptr, &end_through_dos};
  EXPECT_EQ(kx98::run_program(m, program, {}), 3);
  EXPECT_EQ(kx98::bound_machine(), nullptr);
}

TEST(RunProgram, OnlyOneMachineAtATime) {
  Machine outer, inner;
  bool refused = false;
  // The inner start is refused before it binds anything, so the outer machine stays bound.
  kx98::testing::run_as_program(outer, [&] {
    try {
      kx98::testing::run_as_program(inner, [] {});
    } catch (const std::logic_error&) {
      refused = true;
    }
    EXPECT_EQ(kx98::bound_machine(), &outer);
  });
  EXPECT_TRUE(refused);
}

TEST(Ports, ServiceCallsAreTracedWithTheirRegisters) {
  Machine m;
  std::vector<pc98::TraceEvent> events;
  kx98::testing::record_trace(m, events);
  kx98::testing::run_as_program(m, [] {
    Regs r;
    r.ax = 0x2C00;  // get time
    r.bx = 1;
    r.cx = 2;
    r.dx = 3;
    int21(r);
    port_out(0x37, 0x07);
  });
  ASSERT_GE(events.size(), 2u);
  // The trace is decimal: 33 is 21h, 11264 is 2C00h and port 55 is 37h. Whatever the service
  // itself records lies between the two events, at depth 1 or more.
  EXPECT_EQ(
      to_json(events[0]),
      "{\"t\":0,\"vsync\":0,\"op\":\"int\",\"int\":33,\"ax\":11264,\"bx\":1,\"cx\":2,\"dx\":3}");
  EXPECT_EQ(to_json(events.back()), "{\"t\":0,\"vsync\":0,\"op\":\"out\",\"port\":55,\"value\":7}");
  for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_GE(events[i].depth, 1);
}

}  // namespace
