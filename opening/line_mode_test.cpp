#include <gtest/gtest.h>

#include "machine/machine.h"
#include "opening/opening.h"
#include "opening/test_machine.h"

namespace {

using pc98::Config;
using pc98::Machine;
using pc98::Regs;
using pc98::TextExtension;

Regs bios(Machine& m, uint16_t ax, uint16_t bx) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  m.int18(r);
  return r;
}

// Line counts other than 20 and 25, left by the extensions' own tools before the logo starts.
TEST(LineMode, ExtensionLineCountsComeBack) {
  struct Case {
    const char* name;
    TextExtension ext;
    void (*prepare)(Machine&);
    int lines;
    int c0a3_register;  // C0A3h's line-count register afterwards; 0 for the other extension
  };
  const Case cases[] = {
      {"5454h at 22 lines", TextExtension::ext5454, [](Machine& m) { bios(m, 0x1816, 0x5454); }, 22,
       0},
      {"C0A3h at 21 lines in its own mode", TextExtension::c0a3,
       [](Machine& m) {
         bios(m, 0xFF03, 21);
         bios(m, 0x0A80, 0xC0A3);
       },
       21, 21},
      {"C0A3h with the register set but the plain 20-line mode", TextExtension::c0a3,
       [](Machine& m) {
         bios(m, 0xFF03, 23);
         bios(m, 0x0A01, 0xC0A3);
       },
       20, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.text_ext = c.ext;
    Machine m(config);
    c.prepare(m);
    ASSERT_EQ(m.console.lines, c.lines);
    int during = 0;
    opening::testing::run_on_machine(m, [&] {
      opening::line_mode_save();
      during = m.console.lines;
      opening::line_mode_reload();
    });
    EXPECT_EQ(during, 25);
    EXPECT_EQ(m.console.lines, c.lines);
    if (c.c0a3_register != 0) {
      // The register is back too, for the extension's next switch.
      EXPECT_EQ(bios(m, 0xFF03, 0).al() + 1, c.c0a3_register);
    }
  }
}

}  // namespace
