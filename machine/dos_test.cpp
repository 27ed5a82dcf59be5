// MS-DOS services of the machine (INT 21h).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "machine/key_codes.h"
#include "machine/machine.h"

namespace pc98 {
namespace {

// Gives each test a machine of its own whose console output is also collected in host. call runs
// one INT 21h service and returns the registers as the service left them.
class DosTest : public ::testing::Test {
 protected:
  DosTest() {
    m.set_console_sink([this](std::string_view b) { host.append(b); });
  }
  Regs call(uint16_t ax, uint16_t dx = 0, const void* ptr = nullptr) {
    Regs r;
    r.ax = ax;
    r.dx = dx;
    r.ptr = ptr;
    m.int21(r);
    return r;
  }
  void push(keys::Key k) { m.keyboard.push(k.scan, k.code); }
  // Installs a host Ctrl-C handler that counts its calls.
  void count_breaks() {
    const std::function<void()> handler = [this] { ++breaks; };
    // AX = 2523h sets vector 23h. The service copies the function, so the local handler may go out
    // of scope here.
    call(0x2523, 0x0100, &handler);
  }
  Machine m;
  std::string host;
  int breaks = 0;
};

TEST_F(DosTest, CharacterOutputPrintsDlAndLeavesLineFeedAlone) {
  call(0x0200, 'A');
  call(0x0200, '\n');
  call(0x0200, 'B');
  EXPECT_EQ(host, "A\nB");
  EXPECT_EQ(m.tvram.code(0, 0), 'A');
  // The bare LF moved down one row without going back to column 0.
  EXPECT_EQ(m.tvram.code(1, 1), 'B');
}

TEST_F(DosTest, StringOutputStopsAtTheDollarAndRunsEscapes) {
  call(0x0900, 0, "Hi\x1b[>1h!$never");
  // The escape sequence is carried out, not printed, so the exclamation mark follows directly at
  // column 2.
  EXPECT_EQ(host, "Hi!");
  EXPECT_FALSE(m.console.fkey_line_shown);
  EXPECT_EQ(m.tvram.code(2, 0), '!');
}

TEST_F(DosTest, LineModeEscapesThroughStringOutput) {
  call(0x0900, 0, "\x1b[>3h$");
  EXPECT_EQ(m.console.lines, 20);
  call(0x0900, 0, "\x1b[>3l$");
  EXPECT_EQ(m.console.lines, 25);
}

TEST_F(DosTest, FlushWithAlZeroOnlyDropsTypedKeys) {
  push(keys::letter('a'));
  push(keys::f(1));
  // AL = 0 names none of the read functions, so the call ends after the flush.
  const Regs r = call(0x0C00);
  EXPECT_TRUE(m.keyboard.empty());
  EXPECT_EQ(r.al(), 0);
}

TEST_F(DosTest, FlushThenReadDeliversOnlyKeysTypedAfterwards) {
  push(keys::letter('a'));
  // Due 50 ms of machine time later, so the flush can't drop it; the read waits through retraces
  // until it arrives.
  m.queue_key_at(m.now_ns() + 50'000'000, keys::letter('b').scan, 'b');
  const Regs r = call(0x0C08);
  EXPECT_EQ(r.al(), 'b');
}

TEST_F(DosTest, InputDeliversAFunctionKeyDefinitionByteByByte) {
  push(keys::f(1));  // boot definition ESC S
  push(keys::letter('q'));
  // One key press feeds two reads: q has to wait until the definition is used up.
  EXPECT_EQ(call(0x0700).al(), 0x1B);
  EXPECT_EQ(call(0x0700).al(), 'S');
  EXPECT_EQ(call(0x0700).al(), 'q');
  EXPECT_EQ(call(0x06FF).al(), 0);  // nothing left
}

TEST_F(DosTest, CtrlCWaitingAtOutputRunsTheHandlerAndIsRemoved) {
  count_breaks();
  push(keys::kCtrlC);
  push(keys::letter('x'));
  // The check comes before the output, so the handler runs first and the A is still printed once
  // it returns.
  call(0x0200, 'A');
  EXPECT_EQ(breaks, 1);
  ASSERT_EQ(m.keyboard.count(), 1);
  EXPECT_EQ(m.keyboard.peek().code, 'x');
  EXPECT_EQ(host, "A");
}

TEST_F(DosTest, CtrlCBehindAnotherKeyIsNotSeen) {
  count_breaks();
  push(keys::letter('x'));
  push(keys::kCtrlC);
  // Only the x at the head is looked at, and it is not taken out.
  call(0x0900, 0, "ok$");
  EXPECT_EQ(breaks, 0);
  EXPECT_EQ(m.keyboard.count(), 2);
}

TEST_F(DosTest, CtrlCWithDosOwnHandlerEndsTheProgram) {
  push(keys::kCtrlC);
  // No handler is installed, so ctrl_break throws out of int21 before the A is printed.
  EXPECT_THROW(call(0x0200, 'A'), ProgramTerminated);
}

TEST_F(DosTest, ReadWithBreakCheckSkipsCtrlCAfterTheHandler) {
  count_breaks();
  push(keys::kCtrlC);
  push(keys::letter('y'));
  // The handler's return starts the read again within the same call, which then delivers y.
  EXPECT_EQ(call(0x0800).al(), 'y');
  EXPECT_EQ(breaks, 1);
}

TEST_F(DosTest, RawReadDeliversCtrlC) {
  count_breaks();
  push(keys::kCtrlC);
  // Function 07h waits without the break check, so 03h comes back as an ordinary byte.
  EXPECT_EQ(call(0x0700).al(), 0x03);
  EXPECT_EQ(breaks, 0);
}

TEST_F(DosTest, VectorsSetAndGetWithTheirHostHandler) {
  int calls = 0;
  const std::function<void()> handler = [&calls] { ++calls; };
  Regs set;
  set.ax = 0x2560;
  set.ds = 0x1234;
  set.dx = 0x5678;
  set.ptr = &handler;
  m.int21(set);
  EXPECT_EQ(m.interrupts.vectors[0x60], 0x12345678u);

  const Regs got = call(0x3560);
  EXPECT_EQ(got.es, 0x1234);
  EXPECT_EQ(got.bx, 0x5678);
  const auto* kept = static_cast<const std::function<void()>*>(got.ptr);
  // The pointer is set even for a vector with no handler; whether there is one shows only in the
  // function it points at.
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(*kept);
  (*kept)();
  EXPECT_EQ(calls, 1);

  Regs none;
  none.ax = 0x2560;
  // Without a ptr the handler slot is emptied, so the old host code can't run behind the new
  // vector.
  m.int21(none);
  EXPECT_FALSE(m.interrupts.handlers[0x60]);
}

TEST_F(DosTest, TerminateThrowsTheStatusInAl) {
  try {
    // The service leaves by exception, so call never gets to return its registers.
    call(0x4C07);
    FAIL() << "function 4Ch returned";
  } catch (const ProgramTerminated& t) {
    EXPECT_EQ(t.status, 7);
  }
}

TEST_F(DosTest, UnknownFunctionReportsAnError) {
  const Regs r = call(0x9900);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 1);
}

}  // namespace
}  // namespace pc98
