// The kit's set-up and restore operations: what a program changes on the machine for its run
// and how the kit keeps and gives back the user's text screen, graphics pages and keys.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "machine/dos_ext.h"
#include "platform/kit_op.h"
#include "platform/kit_state.h"
#include "platform/platform.h"

using pc98::Ems;
using pc98::EmsMove;
using pc98::EmsRegion;
using pc98::Graphics;
using pc98::Machine;
using pc98::TextMemory;

namespace {

// Far address of the kit's Ctrl-C handler, as the vector table shows it.
constexpr uint32_t kBreakHandlerAddress = 0x1000'0140;
constexpr uint8_t kBiosFlagBit = 0x20;
constexpr int kPagePlanes = 4;
// A plane takes 32 KB of the address space (32,000 bytes used), two EMS pages.
constexpr uint32_t kPlaneSlot = 2 * Ems::kPageBytes;
constexpr uint16_t kEmsPagesPerGraphicsPage = kPagePlanes * kPlaneSlot / Ems::kPageBytes;

struct TextSnapshot {
  enum class Where { none, ems, conventional };
  Where where = Where::none;
  uint16_t handle = 0;  // EMS handle or conventional segment
  bool fkey_line_shown = true;
  int cursor_x = 0, cursor_y = 0;
};

struct PageSnapshot {
  bool taken = false;
  uint16_t handle = 0;
  int mask = 0;
};

struct KeptKeys {
  bool kept = false;
  std::array<uint8_t, pc98::key_table::kAllKeysBytes> table{};
};

TextSnapshot g_text;
PageSnapshot g_pages;
KeptKeys g_keys;

// A software interrupt the kit makes on the program's behalf, traced as the program's are.
void call_int(Machine& m, int number, Regs& r) {
  if (m.trace.on()) {
    m.trace_op("int", {{"int", int64_t{number}},
                       {"ax", int64_t{r.ax}},
                       {"bx", int64_t{r.bx}},
                       {"cx", int64_t{r.cx}},
                       {"dx", int64_t{r.dx}}});
  }
  switch (number) {
    case 0x18:
      m.int18(r);
      return;
    case 0x21:
      m.int21(r);
      return;
    case 0x67:
      m.int67(r);
      return;
    case 0xDC:
      m.intdc(r);
      return;
    default:
      return;
  }
}

bool ems_present(Machine& m) {
  Regs r;
  r.ax = 0x4000;
  call_int(m, 0x67, r);
  return r.ah() == Ems::kOk;
}

// EMS handle of `pages` new pages, or 0 when the driver cannot give them.
uint16_t ems_allocate(Machine& m, uint16_t pages) {
  Regs r;
  r.ax = 0x4300;
  r.bx = pages;
  call_int(m, 0x67, r);
  return r.ah() == Ems::kOk ? r.dx : 0;
}

void ems_release(Machine& m, uint16_t handle) {
  Regs r;
  r.ax = 0x4500;
  r.dx = handle;
  call_int(m, 0x67, r);
}

bool ems_move(Machine& m, const EmsMove& move) {
  Regs r;
  r.ax = 0x5700;
  r.ptr = &move;
  call_int(m, 0x67, r);
  return r.ah() == Ems::kOk;
}

EmsRegion host_region(uint8_t* p) {
  EmsRegion region;
  region.type = EmsRegion::conventional;
  region.host = p;
  return region;
}

EmsRegion ems_region(uint16_t handle, uint32_t offset) {
  EmsRegion region;
  region.type = EmsRegion::expanded;
  region.handle = handle;
  region.page = static_cast<uint16_t>(offset / Ems::kPageBytes);
  region.offset = static_cast<uint16_t>(offset % Ems::kPageBytes);
  return region;
}

// Copies between text memory and the EMS snapshot.
bool move_text(Machine& m, uint16_t handle, bool to_ems) {
  EmsMove move;
  move.length = TextMemory::kSize;
  const EmsRegion vram = host_region(m.tvram.bytes.data());
  const EmsRegion kept = ems_region(handle, 0);
  move.source = to_ems ? vram : kept;
  move.dest = to_ems ? kept : vram;
  return ems_move(m, move);
}

// Copies the four planes of graphics page p (selected for drawing through port A6h, as the
// planes are only reachable on the drawing page) between VRAM and the EMS snapshot.
bool move_page(Machine& m, uint16_t handle, int slot, int p, bool to_ems) {
  m.out(Graphics::kPortDrawPage, static_cast<uint8_t>(p));
  bool ok = true;
  for (int plane = 0; plane < kPagePlanes; ++plane) {
    EmsMove move;
    move.length = Graphics::kPlaneBytes;
    const EmsRegion vram = host_region(m.gfx.pages[m.gfx.draw_page][plane].data());
    const EmsRegion kept = ems_region(
        handle,
        (static_cast<uint32_t>(slot) * kPagePlanes + static_cast<uint32_t>(plane)) * kPlaneSlot);
    move.source = to_ems ? vram : kept;
    move.dest = to_ems ? kept : vram;
    ok = ems_move(m, move) && ok;
  }
  return ok;
}

void set_bios_flag(Machine& m, bool set) {
  const uint16_t at = pc98::BiosWorkArea::kDisplayFlagByte;
  const uint8_t old = m.bios_area.read(at);
  m.bios_area.write(at, set ? static_cast<uint8_t>(old | kBiosFlagBit)
                            : static_cast<uint8_t>(old & ~kBiosFlagBit));
}

}  // namespace

namespace kx98::kit {

void reset_setup_state() {
  g_text = TextSnapshot{};
  g_pages = PageSnapshot{};
  g_keys = KeptKeys{};
}

}  // namespace kx98::kit

void break_ignore() {
  Machine& m = kx98::kit::machine();
  m.trace_op("break_ignore");
  kx98::kit::KitScope scope(m);
  // The handler MS-DOS calls on Ctrl-C returns at once, so the program goes on.
  static const std::function<void()> handler = [] {};
  Regs r;
  r.ax = 0x2523;
  r.ds = static_cast<uint16_t>(kBreakHandlerAddress >> 16);
  r.dx = static_cast<uint16_t>(kBreakHandlerAddress);
  r.ptr = &handler;
  call_int(m, 0x21, r);
}

void bios_flag_mark() {
  Machine& m = kx98::kit::machine();
  m.trace_op("bios_flag_mark");
  kx98::kit::KitScope scope(m);
  set_bios_flag(m, true);
}

void bios_flag_unmark() {
  Machine& m = kx98::kit::machine();
  m.trace_op("bios_flag_unmark");
  kx98::kit::KitScope scope(m);
  set_bios_flag(m, false);
}

void text_layer_save(int fallback) {
  Machine& m = kx98::kit::machine();
  m.trace_op("text_layer_save", {{"fallback", int64_t{fallback}}});
  kx98::kit::KitScope scope(m);
  if (g_text.where != TextSnapshot::Where::none) return;
  TextSnapshot snap;
  snap.fkey_line_shown = m.console.fkey_line_shown;
  snap.cursor_x = m.console.cursor_x;
  snap.cursor_y = m.console.cursor_y;
  if (ems_present(m)) {
    const uint16_t handle = ems_allocate(m, TextMemory::kSize / Ems::kPageBytes);
    if (handle != 0) {
      if (move_text(m, handle, true)) {
        snap.where = TextSnapshot::Where::ems;
        snap.handle = handle;
      } else {
        ems_release(m, handle);
      }
    }
  }
  if (snap.where == TextSnapshot::Where::none && fallback != 0) {
    const uint16_t segment = m.conventional.allocate(TextMemory::kSize);
    if (segment != 0) {
      std::memcpy(m.conventional.block(segment), m.tvram.bytes.data(), TextMemory::kSize);
      snap.where = TextSnapshot::Where::conventional;
      snap.handle = segment;
    }
  }
  if (snap.where != TextSnapshot::Where::none) g_text = snap;
}

void text_layer_reload() {
  Machine& m = kx98::kit::machine();
  m.trace_op("text_layer_reload");
  kx98::kit::KitScope scope(m);
  if (g_text.where == TextSnapshot::Where::none) return;
  if (g_text.fkey_line_shown) {
    fkey_line_show();
  } else {
    fkey_line_hide();
  }
  cursor_on();
  Regs r;
  r.cx = pc98::key_table::kConsole;
  r.set_ah(0x03);
  r.set_dl(static_cast<uint8_t>(g_text.cursor_x));
  r.set_dh(static_cast<uint8_t>(g_text.cursor_y));
  call_int(m, 0xDC, r);
  if (g_text.where == TextSnapshot::Where::ems) {
    move_text(m, g_text.handle, false);
    ems_release(m, g_text.handle);
  } else {
    std::memcpy(m.tvram.bytes.data(), m.conventional.block(g_text.handle), TextMemory::kSize);
    m.conventional.release(g_text.handle);
  }
  g_text = TextSnapshot{};
}

void pages_save(int mask) {
  Machine& m = kx98::kit::machine();
  m.trace_op("pages_save", {{"mask", int64_t{mask}}});
  kx98::kit::KitScope scope(m);
  mask &= 3;
  if (g_pages.taken || mask == 0 || !ems_present(m)) return;
  const int count = (mask & 1) + (mask >> 1);
  const uint16_t handle = ems_allocate(m, static_cast<uint16_t>(count * kEmsPagesPerGraphicsPage));
  if (handle == 0) return;
  bool ok = true;
  int slot = 0;
  for (int p = 0; p < 2; ++p) {
    if (mask & (1 << p)) ok = move_page(m, handle, slot++, p, true) && ok;
  }
  m.out(Graphics::kPortDrawPage, 0);
  if (!ok) {
    ems_release(m, handle);
    return;
  }
  g_pages = PageSnapshot{true, handle, mask};
}

void pages_reload() {
  Machine& m = kx98::kit::machine();
  m.trace_op("pages_reload");
  kx98::kit::KitScope scope(m);
  if (!g_pages.taken) return;
  int slot = 0;
  for (int p = 0; p < 2; ++p) {
    if (g_pages.mask & (1 << p)) move_page(m, g_pages.handle, slot++, p, false);
  }
  m.out(Graphics::kPortDrawPage, 0);
  ems_release(m, g_pages.handle);
  g_pages = PageSnapshot{};
}

void cursor_off() {
  Machine& m = kx98::kit::machine();
  m.trace_op("cursor_off");
  kx98::kit::KitScope scope(m);
  Regs r;
  r.ax = 0x1200;
  call_int(m, 0x18, r);
}

void cursor_on() {
  Machine& m = kx98::kit::machine();
  m.trace_op("cursor_on");
  kx98::kit::KitScope scope(m);
  Regs r;
  r.ax = 0x1100;
  call_int(m, 0x18, r);
}

void fkeys_program() {
  Machine& m = kx98::kit::machine();
  m.trace_op("fkeys_program");
  kx98::kit::KitScope scope(m);
  namespace kt = pc98::key_table;
  Regs r;
  r.ax = 0;
  r.cx = kt::kRead;
  r.ptr = g_keys.table.data();
  call_int(m, 0xDC, r);
  g_keys.kept = true;

  // Every key delivers 7Fh and its number; the function keys' labels become blank.
  std::array<uint8_t, kt::kAllKeysBytes> programmed{};
  for (int k = 1; k <= pc98::FunctionKeys::kLastKey; ++k) {
    pc98::FunctionKeys::Key key = kt::decode(g_keys.table.data() + kt::entry_offset(k));
    key.definition = {};
    key.definition[0] = 0x7F;
    key.definition[1] = static_cast<uint8_t>(k);
    key.length = 2;
    if (k <= pc98::FunctionKeys::kFunctionKeys) key.label.fill(' ');
    kt::encode(key, programmed.data() + kt::entry_offset(k));
  }
  r = Regs{};
  r.cx = kt::kWrite;
  r.ptr = programmed.data();
  call_int(m, 0xDC, r);
}

void fkeys_reload() {
  Machine& m = kx98::kit::machine();
  m.trace_op("fkeys_reload");
  kx98::kit::KitScope scope(m);
  if (!g_keys.kept) return;
  Regs r;
  r.ax = 0;
  r.cx = pc98::key_table::kWrite;
  r.ptr = g_keys.table.data();
  call_int(m, 0xDC, r);
}

void beep_tone_set(int frequency) {
  Machine& m = kx98::kit::machine();
  m.trace_op("beep_tone_set", {{"frequency", int64_t{frequency}}});
  kx98::kit::KitScope scope(m);
  if (frequency <= 0) return;  // no tone to tune to
  const uint32_t clock = pc98::Beeper::kTimerClockHz;
  // Nearest count; 65,536 (written as 0) is the lowest tone the counter reaches.
  const uint32_t count = std::clamp<uint32_t>(
      (clock + static_cast<uint32_t>(frequency) / 2) / static_cast<uint32_t>(frequency), 1,
      0x10000);
  // Counter 1, low byte then high byte, mode 3 (square wave), binary.
  m.out(pc98::Beeper::kTimerControl, 0x76);
  m.out(pc98::Beeper::kCounter1, static_cast<uint8_t>(count & 0xFF));
  m.out(pc98::Beeper::kCounter1, static_cast<uint8_t>((count >> 8) & 0xFF));
}
