/*
 * Runs the set-up and restore operations on an emulated machine and checks what they leave behind.
 * Each test prepares a Machine, calls the operations inside run_as_program, and compares machine
 * state inside the body or after the program has ended. Saves and reloads work as pairs: a save
 * may put a snapshot in EMS or conventional memory, and the counts of handles and blocks show
 * whether one was taken and given back. Tests spoil the live state between the two calls, so a
 * check passes only if the reload really wrote it.
 */
#include <gtest/gtest.h>

#include <array>

#include "machine/machine.h"
#include "platform/kit_testing.h"
#include "platform/platform.h"

namespace {

using kx98::testing::run_as_program;
using pc98::Config;
using pc98::Machine;
using pc98::TextMemory;

Config with_memory(uint32_t ems_kb, uint32_t conventional_kb) {
  Config c;
  c.ems_kb = ems_kb;
  c.conventional_free_kb = conventional_kb;
  return c;
}

TEST(TextLayer, SnapshotGoesToEmsElseConventionalElseNowhere) {
  struct Case {
    const char* name;
    uint32_t ems_kb, conventional_kb;
    // With 0, text_layer_save may use EMS only: 400 KB of free conventional memory then stays
    // untouched.
    int fallback;
    size_t ems_handles;
    size_t conventional_blocks;
  };
  // An EMS page is 16 KB, so 8 KB of EMS holds none and the snapshot goes to a conventional block.
  // The same size limits the fallback: with 15 KB free no block is taken.
  const Case cases[] = {
      {"EMS", 1024, 400, 1, 1, 0}, {"EMS without a page", 8, 400, 1, 0, 1},
      {"no EMS", 0, 400, 1, 0, 1}, {"no EMS, no fallback", 0, 400, 0, 0, 0},
      {"nothing", 0, 0, 1, 0, 0},  {"just under 16 KB", 0, 15, 1, 0, 0},
  };
  for (const Case& c : cases) {
    Machine m(with_memory(c.ems_kb, c.conventional_kb));
    run_as_program(m, [&] {
      text_layer_save(c.fallback);
      EXPECT_EQ(m.ems.handles_in_use(), c.ems_handles) << c.name;
      EXPECT_EQ(m.conventional.blocks_in_use(), c.conventional_blocks) << c.name;
      // The rows without a snapshot come through here too, so a reload with nothing saved must
      // leave both counts at 0.
      text_layer_reload();
      EXPECT_EQ(m.ems.handles_in_use(), 0u) << c.name;
      EXPECT_EQ(m.conventional.blocks_in_use(), 0u) << c.name;
    });
  }
}

TEST(TextLayer, ReloadPutsTextCursorAndFunctionKeyLineBack) {
  // 1024 KB takes the EMS path and 0 the conventional one; both must restore the same state.
  for (uint32_t ems_kb : {1024u, 0u}) {
    for (bool fkey_line : {true, false}) {
      Config c = with_memory(ems_kb, 400);
      c.fkey_line = fkey_line;
      Machine m(c);
      // The step 31 is odd, so the values repeat only after 256 bytes: 7, 38, 69 and so on. A copy
      // shifted by a few bytes would therefore not compare equal.
      for (size_t i = 0; i < m.tvram.bytes.size(); ++i)
        m.tvram.bytes[i] = static_cast<uint8_t>(i * 31 + 7);
      m.console.cursor_x = 33;
      m.console.cursor_y = 4;
      const auto text = m.tvram.bytes;
      run_as_program(m, [&] {
        text_layer_save(1);
        m.tvram.bytes.fill(0);
        m.console.cursor_x = m.console.cursor_y = 0;
        m.console.cursor_visible = false;
        // Inverted rather than cleared, so that reload has to change it in both rounds of the
        // loop.
        m.console.fkey_line_shown = !fkey_line;
        text_layer_reload();
      });
      EXPECT_TRUE(m.tvram.bytes == text) << ems_kb << fkey_line;
      EXPECT_EQ(m.console.cursor_x, 33);
      EXPECT_EQ(m.console.cursor_y, 4);
      EXPECT_TRUE(m.console.cursor_visible);
      EXPECT_EQ(m.console.fkey_line_shown, fkey_line);
    }
  }
}

TEST(TextLayer, ASecondSaveKeepsTheFirstSnapshot) {
  Machine m;
  m.tvram.bytes.fill(0x11);
  run_as_program(m, [&] {
    text_layer_save(1);
    m.tvram.bytes.fill(0x22);
    // The first snapshot wins: no second handle is taken, and the reload brings back 0x11, not
    // 0x22.
    text_layer_save(1);
    EXPECT_EQ(m.ems.handles_in_use(), 1u);
    text_layer_reload();
    EXPECT_EQ(m.tvram.bytes[100], 0x11);
    // Nothing left to reload: the screen stays as it is.
    m.tvram.bytes.fill(0x33);
    m.console.cursor_x = 5;
    m.console.cursor_visible = false;
    text_layer_reload();
    EXPECT_EQ(m.tvram.bytes[100], 0x33);
    EXPECT_EQ(m.console.cursor_x, 5);
    EXPECT_FALSE(m.console.cursor_visible);
  });
}

TEST(Pages, SnapshotOnlyWithEnoughEms) {
  // draw_page: the page selected for drawing right after pages_save, with page 1 before it.
  struct Case {
    uint32_t ems_kb;
    // Bit 0 selects page 0 and bit 1 page 1. Higher bits count for nothing: 7 acts like 3, and 4
    // like 0.
    int mask;
    bool page0_back, page1_back;
    int draw_page;
  };
  // One page fits in 128 KB and two fit in 256 KB. At 240 KB with mask 3 neither page is saved,
  // although one alone would fit.
  const Case cases[] = {
      {1024, 3, true, true, 0},   {256, 3, true, true, 0},    {240, 3, false, false, 1},
      {128, 1, true, false, 0},   {128, 2, false, true, 0},   {0, 3, false, false, 1},
      {1024, 0, false, false, 1}, {1024, 4, false, false, 1}, {1024, 7, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ems_kb << " KB, mask " << c.mask);
    Machine m(with_memory(c.ems_kb, 400));
    // Gives each plane its own nonzero value, 1 to 4 on page 0 and 11h to 14h on page 1, so
    // cleared or exchanged planes show up in the comparison.
    for (int p = 0; p < 2; ++p)
      for (int plane = 0; plane < 4; ++plane)
        m.gfx.write_page(p).page()[plane].fill(static_cast<uint8_t>(0x10 * p + plane + 1));
    const auto before = m.gfx.pages();
    m.gfx.draw_page = 1;
    run_as_program(m, [&] {
      pages_save(c.mask);
      EXPECT_EQ(m.gfx.draw_page, c.draw_page);
      for (int p = 0; p < 2; ++p) {
        // The named object lives through the loop; before C++23 a temporary inside the range
        // expression would be destroyed before the first pass.
        pc98::Graphics::PageWrite w = m.gfx.write_page(p);
        for (auto& plane : w.page()) plane.fill(0);
      }
      // Page 1 again, so that a switch to page 0 by pages_reload is visible.
      m.gfx.draw_page = 1;
      pages_reload();
      EXPECT_EQ(m.gfx.draw_page, c.draw_page) << "reload selects page 0 only after a snapshot";
    });
    EXPECT_EQ(m.gfx.page(0) == before[0], c.page0_back);
    EXPECT_EQ(m.gfx.page(1) == before[1], c.page1_back);
    EXPECT_EQ(m.ems.handles_in_use(), 0u);
    EXPECT_EQ(m.ems.free_pages(), m.ems.total_pages());
  }
}

TEST(Pages, ASecondSaveKeepsTheFirstSnapshotAndTheDrawingPage) {
  Machine m;
  m.gfx.write_page(0).page()[0].fill(0x11);
  run_as_program(m, [&] {
    pages_save(3);
    m.gfx.write_page(0).page()[0].fill(0x22);
    // The first pages_save has selected page 0; choosing page 1 here shows whether the second one
    // selects again.
    set_draw_page(1);
    pages_save(3);
    EXPECT_EQ(m.gfx.draw_page, 1) << "no snapshot taken: the drawing page stays";
    EXPECT_EQ(m.ems.handles_in_use(), 1u);
    pages_reload();
  });
  EXPECT_EQ(m.gfx.page(0)[0][0], 0x11);
}

TEST(BeepTone, CounterOneGetsTheNearestCount) {
  struct Case {
    int frequency;
    // The timer divides 2457600 Hz by a 16-bit count. 1000 Hz gives 2457.6, so the count is 2458
    // and reads back as 1000. 10 Hz would need 245760, too large for 16 bits; the largest count
    // gives about 37.5 Hz, reported as 38. Zero and negative requests leave the 440 Hz in place.
    int hz_after;
  };
  // The machine starts near 2 kHz; 440 Hz first shows whether a call changed anything.
  const Case cases[] = {{2000, 2000},       {1000, 1000}, {38, 38}, {10, 38},
                        {2457600, 2457600}, {0, 440},     {-5, 440}};
  for (const Case& c : cases) {
    Machine m;
    run_as_program(m, [&] {
      beep_tone_set(440);
      beep_tone_set(c.frequency);
    });
    EXPECT_EQ(m.beeper.frequency_hz(), c.hz_after) << c.frequency;
    EXPECT_FALSE(m.beeper.sounding()) << "tuning does not switch it on";
  }
}

TEST(BiosFlag, OnlyBit5Changes) {
  // Bit 5 clear and set, each with the other bits all clear and all set. Unmarking clears the bit
  // even if it was set before the mark: FFh ends as DFh.
  for (uint8_t before : {0x00, 0x20, 0xDF, 0xFF}) {
    Machine m;
    m.bios_area.write(0x0500, before);
    // The neighbouring byte would change if the flag were written as a 16-bit word.
    m.bios_area.write(0x0501, 0x99);
    run_as_program(m, [&] {
      bios_flag_mark();
      EXPECT_EQ(m.bios_area.read(0x0500), before | 0x20);
      bios_flag_unmark();
      EXPECT_EQ(m.bios_area.read(0x0500), before & ~0x20);
    });
    EXPECT_EQ(m.bios_area.read(0x0501), 0x99);
  }
}

TEST(FkeysReload, WithoutProgrammingChangesNothing) {
  Machine m;
  m.fkeys.keys[2].definition[0] = 'q';
  m.fkeys.keys[2].length = 1;
  // No key was programmed in this run, so the reload must not write over the definitions.
  run_as_program(m, [&] { fkeys_reload(); });
  EXPECT_EQ(m.fkeys.keys[2].definition[0], 'q');
  EXPECT_EQ(m.fkeys.keys[2].length, 1);
}

TEST(BreakIgnore, HandlerIsInstalledThroughDosAndGoneAfterTheProgram) {
  Machine m;
  std::vector<pc98::TraceEvent> events;
  kx98::testing::record_trace(m, events);
  run_as_program(m, [&] {
    break_ignore();
    EXPECT_NO_THROW(m.ctrl_break());
  });
  const auto ints = kx98::testing::events_named(events, "int");
  ASSERT_FALSE(ints.empty());
  EXPECT_EQ(*ints[0].num("int"), 0x21);
  // DOS function 25h in AH sets an interrupt vector, and AL names it: 23h, the Ctrl-Break exit.
  EXPECT_EQ(*ints[0].num("ax"), 0x2523);
  EXPECT_EQ(ints[0].depth, 1);
  // The vector is back at its boot value once the program has ended, so the next Ctrl-Break
  // terminates again.
  EXPECT_EQ(m.interrupts.vectors[0x23], pc98::Interrupts::boot_vector(0x23));
  EXPECT_THROW(m.ctrl_break(), pc98::ProgramTerminated);
}

}  // namespace
