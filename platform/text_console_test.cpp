// The kit's text, keyboard and console operations on the emulated machine.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/key_codes.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

using pc98::Machine;
using pc98::TraceEvent;
namespace keys = pc98::keys;

// Runs body as a program on the machine, the kit bound.
void run(Machine& m, const std::function<void()>& body) {
  // The program's entry lambda captures nothing, so it reaches body through this static pointer,
  // which is valid only while run_program is executing.
  static const std::function<void()>* current = nullptr;
  current = &body;
  const kx98::Program program{"test", nullptr, [](int, char**) {
                                (*current)();
                                return 0;
                              }};
  kx98::run_program(m, program, {});
  current = nullptr;
}

// Holds one machine per test. Console output is gathered in host from construction on, but trace
// events only after record() has been called, so tests that read events must call it before run.
class KitTest : public ::testing::Test {
 protected:
  KitTest() {
    m.set_console_sink([this](std::string_view b) { host.append(b); });
  }
  void record() {
    m.trace.set_sink([this](const TraceEvent& ev) { events.push_back(ev); });
  }
  // Depth 0 keeps the calls made by the program itself and leaves out what they call in turn. The
  // pointers lead into events, so they hold only until another event is added.
  std::vector<const TraceEvent*> top_level(std::string_view op) const {
    std::vector<const TraceEvent*> out;
    for (const TraceEvent& ev : events)
      if (ev.depth == 0 && ev.op == op) out.push_back(&ev);
    return out;
  }
  void push(keys::Key k) { m.keyboard.push(k.scan, k.code); }
  Machine m;
  std::string host;
  std::vector<TraceEvent> events;
};

TEST_F(KitTest, TextWriteOfDoubleByteTextFillsFourCellsAndIsTraced) {
  record();
  // Shift-JIS 82A8 is JIS 242A. The code byte holds the first JIS byte less 20h, 24h - 20h = 04h,
  // and code2 holds 2Ah. The right half has the same code with bit 7 set, 84h.
  run(m, [] { text_write(75, 24, "\x82\xa8\x82\xe0"); });
  EXPECT_EQ(m.tvram.code(75, 24), 0x04);
  EXPECT_EQ(m.tvram.code2(75, 24), 0x2A);
  EXPECT_EQ(m.tvram.code(76, 24), 0x84);
  EXPECT_EQ(m.tvram.code(77, 24), 0x04);
  EXPECT_EQ(m.tvram.code2(78, 24), 0x62);
  const auto ops = top_level("text_write");
  ASSERT_EQ(ops.size(), 1u);
  ASSERT_NE(ops[0]->num("x"), nullptr);
  EXPECT_EQ(*ops[0]->num("x"), 75);
  EXPECT_EQ(*ops[0]->num("y"), 24);
  ASSERT_NE(ops[0]->str("s"), nullptr);
  EXPECT_EQ(*ops[0]->str("s"), "\x82\xa8\x82\xe0");
}

TEST_F(KitTest, TextWriteAttrMarksOnlyTheCellsItWrote) {
  run(m, [] {
    // Gives the whole screen attribute 5 first, so that a write past either end shows at column 74
    // or 79.
    text_fill_attr(0, 0, 79, 24, 5);
    text_write_attr(75, 24, "\x82\xa8\x82\xe0", 7);
  });
  EXPECT_EQ(m.tvram.attr(74, 24), 5);
  for (int col = 75; col <= 78; ++col) EXPECT_EQ(m.tvram.attr(col, 24), 7) << col;
  EXPECT_EQ(m.tvram.attr(79, 24), 5);
}

TEST_F(KitTest, CreditLineLeavesAttributesAlone) {
  run(m, [] {
    text_fill_attr(2, 1, 77, 23, 0xE1);
    text_write(3, 17, "                Executive Producer   KELMO");
  });
  // The text starts at column 3 with 16 spaces, which puts E at 19. The final O is character 41 of
  // the string, counted from 0, so it stands at 44.
  EXPECT_EQ(m.tvram.code(19, 17), 'E');
  EXPECT_EQ(m.tvram.code(44, 17), 'O');
  EXPECT_EQ(m.tvram.attr(19, 17), 0xE1);
}

TEST(KitCost, TextOperationsAreChargedAsDrawingOperations) {
  pc98::Config c;
  c.op_cost_us = 1000;
  Machine m(c);
  run(m, [] {
    text_fill_attr(0, 0, 1, 1, 5);
    text_write(0, 0, "a");
    text_write_attr(0, 0, "a", 7);
  });
  EXPECT_EQ(m.now_us(), 3000u);
}

TEST_F(KitTest, KeyPollOnAnEmptyBufferIsMinusOne) {
  int got = 0;
  run(m, [&] { got = key_poll(); });
  EXPECT_EQ(got, -1);
}

TEST_F(KitTest, KeyPollTakesOneKeyAtATime) {
  // f.3 programmed as the display set-up programs keys: 7Fh and its number.
  m.fkeys.keys[3].definition[0] = 0x7F;
  // key_poll joins the two bytes with the first one high: 7Fh and 03h come back as 7F03h. A key of
  // one byte comes back as that byte.
  m.fkeys.keys[3].definition[1] = 3;
  m.fkeys.keys[3].length = 2;
  push(keys::letter('a'));
  push(keys::f(3));
  push(keys::kReturn);
  std::vector<int> got;
  run(m, [&] {
    for (int i = 0; i < 4; ++i) got.push_back(key_poll());
  });
  EXPECT_EQ(got, (std::vector<int>{'a', 0x7F03, 0x0D, -1}));
}

TEST_F(KitTest, KeyPollOfOtherDefinitionsGivesTheFirstByteAndSkipsUndefinedKeys) {
  push(keys::f(1));        // boot definition ESC S
  push(keys::shift_f(1));  // undefined at boot: delivers nothing
  push(keys::kUp);         // 0Bh
  std::vector<int> got;
  run(m, [&] {
    // The S of ESC S must not come out as a key of its own. The second poll passes over the
    // undefined key and returns the 0Bh behind it, so only the third finds the buffer empty.
    for (int i = 0; i < 3; ++i) got.push_back(key_poll());
  });
  EXPECT_EQ(got, (std::vector<int>{0x1B, 0x0B, -1}));
}

TEST_F(KitTest, KeyPollSeesAKeyQueuedForTheMachineTimeReached) {
  // The time is in nanoseconds: 30 ms lies between the first and the second retrace, so only the
  // third poll sees the space.
  m.queue_key_at(30'000'000, keys::kSpace.scan, keys::kSpace.code);
  std::vector<int> got;
  run(m, [&] {
    got.push_back(key_poll());
    retrace_wait();
    got.push_back(key_poll());
    retrace_wait();
    got.push_back(key_poll());
  });
  EXPECT_EQ(got, (std::vector<int>{-1, -1, ' '}));  // retrace 1 at 17.7 ms, 2 at 35.4 ms
}

TEST_F(KitTest, KeyFlushDropsEveryWaitingKey) {
  push(keys::letter('a'));
  // A function key waits behind the plain one, so a flush that drops a single key would be
  // noticed.
  push(keys::f(2));
  int got = 0;
  run(m, [&] {
    key_flush();
    got = key_poll();
  });
  EXPECT_EQ(got, -1);
}

TEST_F(KitTest, ConPrintTurnsEachLineFeedIntoCrLf) {
  record();
  run(m, [] { con_print("one\ntwo\n\nend"); });
  EXPECT_EQ(host, "one\r\ntwo\r\n\r\nend");
  EXPECT_EQ(m.tvram.code(0, 1), 't');
  // The empty line takes row 2, so "end" begins on row 3.
  EXPECT_EQ(m.tvram.code(0, 3), 'e');
  // Each byte went through MS-DOS character output, one level under con_print.
  int outputs = 0;
  // AH, the high byte of AX, carries the DOS function number; 02h writes one character. The count
  // must match the 15 bytes of host, carriage returns included.
  for (const TraceEvent& ev : events)
    if (ev.op == "int" && ev.depth == 1 && ev.num("ax") && (*ev.num("ax") >> 8) == 0x02) ++outputs;
  EXPECT_EQ(outputs, static_cast<int>(host.size()));
  EXPECT_EQ(top_level("con_print").size(), 1u);
}

TEST_F(KitTest, ConsoleOperationsActOnTheScreenAndPrintNothing) {
  bool hidden = false;
  run(m, [&] {
    con_print("text");
    fkey_line_hide();
    // Read while the program runs, because fkey_line_show turns the line on again before it ends.
    hidden = !m.console.fkey_line_shown;
    console_clear();
    fkey_line_show();
  });
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(m.console.fkey_line_shown);
  // Hiding, clearing and showing add no bytes to the console output; only con_print does.
  EXPECT_EQ(host, "text");
  EXPECT_EQ(m.tvram.code(0, 0), ' ');
  EXPECT_EQ(m.console.cursor_x, 0);
  EXPECT_EQ(m.tvram.code(5, 24), 'C');  // " C1" label back on the last row
}

TEST_F(KitTest, ConPrintOfDoubleByteTextKeepsTheBytes) {
  run(m, [] { con_print("\x83\x50\x83\x8b\n"); });  // ケル
  // The second byte of the first character, 50h, is also the ASCII letter P; it must pass through
  // as half of a pair.
  EXPECT_EQ(host, "\x83\x50\x83\x8b\r\n");
  EXPECT_EQ(m.tvram.code(0, 0), 0x05);  // ケ: JIS 2531
  EXPECT_EQ(m.tvram.code2(0, 0), 0x31);
  // The right half of the same character: 05h with bit 7 set.
  EXPECT_EQ(m.tvram.code(1, 0), 0x85);
}

}  // namespace
