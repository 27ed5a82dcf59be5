/*
 * Drives both outcomes of a Ctrl-C: program end by exception, or a call of the installed handler.
 * The last test plays a program that changes vectors 22h to 24h between start and end, and checks
 * that the end undoes it. Each test builds its own Machine, so nothing carries over.
 */
#include <gtest/gtest.h>

#include "machine/machine.h"

namespace pc98 {
namespace {

TEST(CtrlBreak, WithMsDosHandlerTheProgramEnds) {
  Machine m;
  try {
    m.ctrl_break();
    FAIL() << "the program went on";
  } catch (const ProgramTerminated& end) {
    EXPECT_EQ(end.status, Machine::kCtrlBreakStatus);
    EXPECT_NE(end.status, 0) << "an interrupted program is no success";
  }
}

TEST(CtrlBreak, AProgramHandlerIsCalledAndTheProgramGoesOn) {
  Machine m;
  int calls = 0;
  m.interrupts.handlers[0x23] = [&calls] { ++calls; };
  EXPECT_NO_THROW(m.ctrl_break());
  EXPECT_NO_THROW(m.ctrl_break());
  EXPECT_EQ(calls, 2);
}

TEST(CtrlBreak, ProgramEndPutsTheKeptVectorsBack) {
  Machine m;
  const auto boot = m.interrupts.vectors;
  m.dos_program_start();
  for (int n : {0x22, 0x23, 0x24}) {
    m.interrupts.vectors[n] = 0x12340000u + n;
    m.interrupts.handlers[n] = [] {};
  }
  m.interrupts.vectors[0x0A] = 0x55550000;  // not one DOS keeps
  m.dos_program_end();
  for (int n : {0x22, 0x23, 0x24}) {
    EXPECT_EQ(m.interrupts.vectors[n], boot[n]) << n;
    EXPECT_FALSE(m.interrupts.handlers[n]) << n;
  }
  EXPECT_EQ(m.interrupts.vectors[0x0A], 0x55550000u);
  // The handler slot is empty again, so INT 23h leads to MS-DOS's own ending.
  EXPECT_THROW(m.ctrl_break(), ProgramTerminated);
  // An end without a start changes nothing.
  m.interrupts.vectors[0x23] = 1;
  // The first end cleared psp_kept_, so this one returns before it touches a vector.
  m.dos_program_end();
  EXPECT_EQ(m.interrupts.vectors[0x23], 1u);
}

}  // namespace
}  // namespace pc98
