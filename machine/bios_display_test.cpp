/*
 * Calls INT 18h on a Machine with chosen registers, then checks the registers it returns and the
 * console and text memory it leaves. Registers start afresh on each call, so only the Machine
 * carries state from one call to the next, and the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "machine/machine.h"

namespace pc98 {
namespace {

Config profile(TextExtension ext, int lines) {
  Config c;
  c.text_ext = ext;
  c.text_lines = lines;
  return c;
}

// Returns the registers as the service left them, so a refused call shows as AX coming back
// unchanged.
Regs int18(Machine& m, uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  m.int18(r);
  return r;
}

bool answers_c0a3(Machine& m) {
  return (int18(m, 0x0B00, 0xC0A3).al() & 0x40) != 0;
}
bool answers_5454(Machine& m) {
  return int18(m, 0x1800, 0x5454).ax == 0x5454;
}

TEST(BiosDisplay, EachProfileAnswersOnlyItsOwnProbe) {
  struct Case {
    TextExtension ext;
    bool c0a3, e5454;
  };
  for (const Case& c :
       {Case{TextExtension::none, false, false}, Case{TextExtension::c0a3, true, false},
        Case{TextExtension::ext5454, false, true}}) {
    for (int lines : {20, 25}) {
      Machine m(profile(c.ext, lines));
      EXPECT_EQ(answers_c0a3(m), c.c0a3) << static_cast<int>(c.ext) << " " << lines;
      EXPECT_EQ(answers_5454(m), c.e5454) << static_cast<int>(c.ext) << " " << lines;
      EXPECT_EQ(m.console.lines, lines) << "probes change nothing";
      // The mode read without the C0A3h key never shows the extension bit.
      EXPECT_EQ(int18(m, 0x0B00).al() & 0x40, 0);
    }
  }
}

TEST(BiosDisplay, CrtModeBit0IsThe20LineMode) {
  for (TextExtension ext : {TextExtension::none, TextExtension::c0a3, TextExtension::ext5454}) {
    Machine m(profile(ext, 25));
    EXPECT_EQ(int18(m, 0x0B00).al() & 1, 0);
    int18(m, 0x0A01);
    EXPECT_EQ(m.console.lines, 20);
    EXPECT_EQ(int18(m, 0x0B00).al() & 1, 1);
    int18(m, 0x0A00);
    EXPECT_EQ(m.console.lines, 25);
    // The console's own switch shows in the BIOS mode byte too.
    m.console.lines = 20;
    // The last mode set has bit 0 clear, so this 1 can only come from the console's line count.
    EXPECT_EQ(int18(m, 0x0B00).al() & 1, 1);
  }
}

TEST(BiosDisplay, C0a3LineRegisterTakesEffectWithModeBit7) {
  Machine m(profile(TextExtension::c0a3, 20));
  EXPECT_EQ(int18(m, 0xFF03, 0).al(), 19) << "lines - 1";
  const uint8_t r = int18(m, 0x0B00, 0xC0A3).al();
  // 40h answers the keyed probe and 01h reports 20 lines.
  EXPECT_EQ(r, 0x41);
  int18(m, 0xFF03, 25);
  EXPECT_EQ(m.console.lines, 20) << "the register alone changes nothing";
  EXPECT_EQ(int18(m, 0xFF03, 0).al(), 24);
  int18(m, 0x0A80, 0xC0A3);
  EXPECT_EQ(m.console.lines, 25);
  // 80h stays in the stored mode, 40h is added for the key, and bit 0 is clear at 25 lines.
  EXPECT_EQ(int18(m, 0x0B00, 0xC0A3).al(), 0xC0);
  // Back as recorded.
  int18(m, 0xFF03, 20);
  // The recorded 41h lacks bit 7, so bit 0 alone picks 20 lines; its 40h is dropped before the
  // mode is stored.
  int18(m, static_cast<uint16_t>(0x0A00 | r), 0xC0A3);
  EXPECT_EQ(m.console.lines, 20);
  EXPECT_EQ(int18(m, 0x0B00, 0xC0A3).al(), 0x41);
  // Without the key, bit 7 is an ordinary mode.
  int18(m, 0xFF03, 22);
  // With 22 in the register, a result of 25 shows that the register was not used.
  int18(m, 0x0A80);
  EXPECT_EQ(m.console.lines, 25);
}

TEST(BiosDisplay, C0a3FunctionsAreDeadOnOtherProfiles) {
  for (TextExtension ext : {TextExtension::none, TextExtension::ext5454}) {
    Machine m(profile(ext, 20));
    EXPECT_EQ(int18(m, 0xFF03, 0).ax, 0xFF03);
    int18(m, 0xFF03, 25);
    // Bit 7 is dropped here even with the key, which leaves mode 01h.
    int18(m, 0x0A81, 0xC0A3);
    EXPECT_EQ(m.console.lines, 20) << "bit 0 still asks for 20 lines";
  }
}

TEST(BiosDisplay, Ext5454ReadsAndSetsTheLineCount) {
  Machine m(profile(TextExtension::ext5454, 20));
  EXPECT_EQ(int18(m, 0x1801, 0x5454).al(), 20);
  int18(m, 0x1819, 0x5454);
  EXPECT_EQ(m.console.lines, 25);
  EXPECT_EQ(int18(m, 0x1801, 0x5454).al(), 25);
  struct Case {
    uint16_t ax, bx;
    int lines;
  };
  // The rows share one machine, which starts at 25 lines. 14h sets 20, the next three are refused
  // and so expect that 20 again, and 19h sets 25; reordering them changes the expected counts.
  const Case cases[] = {
      {0x1814, 0x5454, 20}, {0x181E, 0x5454, 20},  // 30 lines: not on this screen
      {0x1802, 0x5454, 20}, {0x1819, 0x0000, 20},  // without the key
      {0x1819, 0x5454, 25},
  };
  for (const Case& c : cases) {
    int18(m, c.ax, c.bx);
    EXPECT_EQ(m.console.lines, c.lines) << std::hex << c.ax << " " << c.bx;
  }
  Machine plain(profile(TextExtension::none, 20));
  EXPECT_EQ(int18(plain, 0x1801, 0x5454).ax, 0x1801);
  int18(plain, 0x1819, 0x5454);
  EXPECT_EQ(plain.console.lines, 20);
}

TEST(BiosDisplay, CursorAndTextFill) {
  Machine m;
  int18(m, 0x1200);
  EXPECT_FALSE(m.console.cursor_visible);
  int18(m, 0x1100);
  EXPECT_TRUE(m.console.cursor_visible);
  // A filler unlike any expected byte proves that the service writes the zero odd bytes too. DX =
  // E120h gives character 20h and attribute E1h.
  m.tvram.bytes.fill(0x77);
  int18(m, 0x1600, 0, 0xE120);
  for (int off = 0; off < TextMemory::kAttrOffset; off += 2) {
    ASSERT_EQ(m.tvram.bytes[off], 0x20) << off;
    ASSERT_EQ(m.tvram.bytes[off + 1], 0x00) << off;
    ASSERT_EQ(m.tvram.bytes[TextMemory::kAttrOffset + off], 0xE1) << off;
  }
}

}  // namespace
}  // namespace pc98
