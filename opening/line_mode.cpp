// The text line mode: recorded and switched to 25 lines for the run, then put back, through
// whichever text-mode extension of the BIOS display service the machine has.
#include "opening/opening.h"
#include "opening/state.h"
#include "platform/platform.h"

namespace opening {

namespace {

constexpr uint16_t kKeyC0a3 = 0xC0A3;
constexpr uint16_t kKey5454 = 0x5454;
constexpr uint8_t kRunLines = 25;
// Bit 0 of the mode byte that function 0Bh returns in AL.
constexpr uint8_t kMode20Lines = 0x01;

// MS-DOS console sequences for function 09h.
constexpr char kTo25Lines[] = "\x1b[>3l$";
constexpr char kTo20Lines[] = "\x1b[>3h$";

enum class Extension { none, c0a3, ext5454 };

struct Probe {
  Extension ext = Extension::none;
  uint8_t c0a3_mode = 0;  // AL of the C0A3h probe
};

// Asks for both extensions. Where both answer, 5454h wins, because c0a3 is looked at only after
// the 5454h test fails.
Probe probe() {
  Probe p;
  Regs r;
  r.ax = 0x0B00;
  r.bx = kKeyC0a3;
  int18(r);
  // Kept before r is reused: line_mode_save records this byte as the mode to return to.
  p.c0a3_mode = r.al();
  const bool c0a3 = (r.al() & 0x40) != 0;

  r = Regs{};
  r.ax = 0x1800;
  r.bx = kKey5454;
  int18(r);
  if (r.ax == kKey5454) {
    p.ext = Extension::ext5454;
  } else if (c0a3) {
    p.ext = Extension::c0a3;
  }
  return p;
}

// The text must end in '$', where function 09h stops without printing it.
void dos_print(const char* dollar_ended) {
  Regs r;
  r.ax = 0x0900;
  r.ptr = dollar_ended;
  int21(r);
}

// n must not be 0, since line_mode_save uses BX = 0 to read the count instead.
void set_c0a3_lines(uint8_t n) {
  Regs r;
  r.ax = 0xFF03;
  r.bx = n;
  int18(r);
}

void set_c0a3_mode(uint8_t mode) {
  Regs r;
  r.ax = static_cast<uint16_t>(0x0A00 | mode);
  r.bx = kKeyC0a3;
  int18(r);
}

// Every text cell a space with attribute E1h.
void fill_blank() {
  Regs r;
  r.ax = 0x1600;
  r.dx = 0xE120;
  int18(r);
}

}  // namespace

// What rec.r holds depends on the branch: a line count for 5454h, a mode byte for the other two.
// line_mode_reload probes again and must reach the same branch to read it correctly.
void line_mode_save() {
  LineModeRecord& rec = state.line_mode;
  const Probe p = probe();
  Regs r;
  switch (p.ext) {
    case Extension::ext5454:
      r.ax = 0x1801;
      r.bx = kKey5454;
      int18(r);
      rec.r = r.al();
      if (rec.r != kRunLines) {
        r = Regs{};
        r.ax = 0x1800 | kRunLines;
        r.bx = kKey5454;
        int18(r);
      }
      return;
    case Extension::c0a3:
      rec.r = p.c0a3_mode;
      r.ax = 0xFF03;
      r.bx = 0;
      int18(r);
      // The call reports the count less one, so 24 is recorded as 25.
      rec.n = static_cast<uint8_t>(1 + r.al());
      // Count and mode are separate settings, so both are recorded and both are set.
      set_c0a3_lines(kRunLines);
      set_c0a3_mode(0x80);
      return;
    case Extension::none:
      r.ax = 0x0B00;
      int18(r);
      rec.r = r.al();
      if (rec.r & kMode20Lines) dos_print(kTo25Lines);
      return;
  }
}

void line_mode_reload() {
  const LineModeRecord& rec = state.line_mode;
  const Probe p = probe();
  switch (p.ext) {
    case Extension::ext5454:
      // Mirrors the test in line_mode_save: at 25 lines nothing was switched. A recorded 22 gives
      // AX = 1816h.
      if (rec.r != kRunLines) {
        Regs r;
        r.ax = static_cast<uint16_t>(0x1800 | rec.r);
        r.bx = kKey5454;
        int18(r);
      }
      fill_blank();
      return;
    case Extension::c0a3:
      set_c0a3_lines(rec.n);
      set_c0a3_mode(rec.r);
      fill_blank();
      return;
    case Extension::none:
      if (rec.r & kMode20Lines) dos_print(kTo20Lines);
      return;
  }
}

}  // namespace opening
