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

using kx98::kit::call_int;
using kx98::kit::kit_state;
using kx98::kit::KitOp;
using pc98::Ems;
using pc98::EmsMove;
using pc98::EmsRegion;
using pc98::Graphics;
using pc98::Machine;
using pc98::TextMemory;
using Where = kx98::kit::TextSnapshot::Where;

namespace {

// Far address of the kit's Ctrl-C handler, as the vector table shows it.
constexpr uint32_t kBreakHandlerAddress = 0x1000'0140;
constexpr uint8_t kBiosFlagBit = 0x20;
constexpr int kPagePlanes = 4;
// A plane takes 32 KB of the address space (32,000 bytes used), two EMS pages.
constexpr uint32_t kPlaneSlot = 2 * Ems::kPageBytes;
constexpr uint16_t kEmsPagesPerGraphicsPage = kPagePlanes * kPlaneSlot / Ems::kPageBytes;

bool ems_present() {
  Regs r;
  r.ax = 0x4000;
  call_int(0x67, r);
  return r.ah() == Ems::kOk;
}

// EMS handle of `pages` new pages, or 0 when the driver cannot give them.
uint16_t ems_allocate(uint16_t pages) {
  Regs r;
  r.ax = 0x4300;
  r.bx = pages;
  call_int(0x67, r);
  return r.ah() == Ems::kOk ? r.dx : 0;
}

void ems_release(uint16_t handle) {
  Regs r;
  r.ax = 0x4500;
  r.dx = handle;
  call_int(0x67, r);
}

bool ems_move(const EmsMove& move) {
  Regs r;
  r.ax = 0x5700;
  r.ptr = &move;
  call_int(0x67, r);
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

// Copies `length` bytes between video memory and an EMS snapshot, either way.
bool ems_copy(uint8_t* vram, uint16_t handle, uint32_t offset, uint32_t length, bool to_ems) {
  EmsMove move;
  move.length = length;
  const EmsRegion video = host_region(vram);
  const EmsRegion kept = ems_region(handle, offset);
  move.source = to_ems ? video : kept;
  move.dest = to_ems ? kept : video;
  return ems_move(move);
}

// Copies between text memory and the EMS snapshot.
bool move_text(Machine& m, uint16_t handle, bool to_ems) {
  return ems_copy(m.tvram.bytes.data(), handle, 0, TextMemory::kSize, to_ems);
}

// Copies the four planes of graphics page p (selected for drawing through port A6h, as the
// planes are only reachable on the drawing page) between VRAM and the EMS snapshot.
bool move_page(Machine& m, uint16_t handle, int slot, int p, bool to_ems) {
  m.out(Graphics::kPortDrawPage, static_cast<uint8_t>(p));
  bool ok = true;
  for (int plane = 0; plane < kPagePlanes; ++plane) {
    const uint32_t offset =
        (static_cast<uint32_t>(slot) * kPagePlanes + static_cast<uint32_t>(plane)) * kPlaneSlot;
    ok = ems_copy(m.gfx.write_page(m.gfx.draw_page).page()[plane].data(), handle, offset,
                  Graphics::kPlaneBytes, to_ems) &&
         ok;
  }
  return ok;
}

// An INT 18h function that takes nothing but AX.
void bios_display_call(uint16_t ax) {
  Regs r;
  r.ax = ax;
  call_int(0x18, r);
}

void set_bios_flag(Machine& m, bool set) {
  const uint16_t at = pc98::BiosWorkArea::kDisplayFlagByte;
  const uint8_t old = m.bios_area.read(at);
  m.bios_area.write(at, set ? static_cast<uint8_t>(old | kBiosFlagBit)
                            : static_cast<uint8_t>(old & ~kBiosFlagBit));
}

}  // namespace

void break_ignore() {
  const KitOp op("break_ignore");
  // The handler MS-DOS calls on Ctrl-C returns at once, so the program goes on.
  static const std::function<void()> handler = [] {};
  Regs r;
  r.ax = 0x2523;
  r.ds = static_cast<uint16_t>(kBreakHandlerAddress >> 16);
  r.dx = static_cast<uint16_t>(kBreakHandlerAddress);
  r.ptr = &handler;
  call_int(0x21, r);
}

void bios_flag_mark() {
  const KitOp op("bios_flag_mark");
  set_bios_flag(op.machine(), true);
}

void bios_flag_unmark() {
  const KitOp op("bios_flag_unmark");
  set_bios_flag(op.machine(), false);
}

void text_layer_save(int fallback) {
  const KitOp op("text_layer_save", {{"fallback", int64_t{fallback}}});
  Machine& m = op.machine();
  if (kit_state.text.where != Where::none) return;
  kx98::kit::TextSnapshot snap;
  snap.fkey_line_shown = m.console.fkey_line_shown;
  snap.cursor_x = m.console.cursor_x;
  snap.cursor_y = m.console.cursor_y;
  if (ems_present()) {
    const uint16_t handle = ems_allocate(TextMemory::kSize / Ems::kPageBytes);
    if (handle != 0) {
      if (move_text(m, handle, true)) {
        snap.where = Where::ems;
        snap.handle = handle;
      } else {
        ems_release(handle);
      }
    }
  }
  if (snap.where == Where::none && fallback != 0) {
    const uint16_t segment = m.conventional.allocate(TextMemory::kSize);
    if (segment != 0) {
      std::memcpy(m.conventional.block(segment), m.tvram.bytes.data(), TextMemory::kSize);
      snap.where = Where::conventional;
      snap.handle = segment;
    }
  }
  if (snap.where != Where::none) kit_state.text = snap;
}

void text_layer_reload() {
  const KitOp op("text_layer_reload");
  Machine& m = op.machine();
  if (kit_state.text.where == Where::none) return;
  if (kit_state.text.fkey_line_shown) {
    fkey_line_show();
  } else {
    fkey_line_hide();
  }
  cursor_on();
  Regs r;
  r.cx = pc98::key_table::kConsole;
  r.set_ah(0x03);
  r.set_dl(static_cast<uint8_t>(kit_state.text.cursor_x));
  r.set_dh(static_cast<uint8_t>(kit_state.text.cursor_y));
  call_int(0xDC, r);
  if (kit_state.text.where == Where::ems) {
    move_text(m, kit_state.text.handle, false);
    ems_release(kit_state.text.handle);
  } else {
    std::memcpy(m.tvram.bytes.data(), m.conventional.block(kit_state.text.handle),
                TextMemory::kSize);
    m.conventional.release(kit_state.text.handle);
  }
  kit_state.text = {};
}

void pages_save(int mask) {
  const KitOp op("pages_save", {{"mask", int64_t{mask}}});
  Machine& m = op.machine();
  mask &= 3;
  if (kit_state.pages.taken || mask == 0 || !ems_present()) return;
  const int count = (mask & 1) + (mask >> 1);
  const uint16_t handle = ems_allocate(static_cast<uint16_t>(count * kEmsPagesPerGraphicsPage));
  if (handle == 0) return;
  bool ok = true;
  int slot = 0;
  for (int p = 0; p < 2; ++p) {
    if (mask & (1 << p)) ok = move_page(m, handle, slot++, p, true) && ok;
  }
  m.out(Graphics::kPortDrawPage, 0);
  if (!ok) {
    ems_release(handle);
    return;
  }
  kit_state.pages = {true, handle, mask};
}

void pages_reload() {
  const KitOp op("pages_reload");
  Machine& m = op.machine();
  if (!kit_state.pages.taken) return;
  int slot = 0;
  for (int p = 0; p < 2; ++p) {
    if (kit_state.pages.mask & (1 << p)) move_page(m, kit_state.pages.handle, slot++, p, false);
  }
  m.out(Graphics::kPortDrawPage, 0);
  ems_release(kit_state.pages.handle);
  kit_state.pages = {};
}

void cursor_off() {
  const KitOp op("cursor_off");
  bios_display_call(0x1200);
}

void cursor_on() {
  const KitOp op("cursor_on");
  bios_display_call(0x1100);
}

void fkeys_program() {
  const KitOp op("fkeys_program");
  namespace kt = pc98::key_table;
  Regs r;
  r.ax = 0;
  r.cx = kt::kRead;
  r.ptr = kit_state.keys.table.data();
  call_int(0xDC, r);
  kit_state.keys.kept = true;

  // Every key delivers 7Fh and its number; the function keys' labels become blank.
  std::array<uint8_t, kt::kAllKeysBytes> programmed{};
  for (int k = 1; k <= pc98::FunctionKeys::kLastKey; ++k) {
    pc98::FunctionKeys::Key key = kt::decode(kit_state.keys.table.data() + kt::entry_offset(k));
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
  call_int(0xDC, r);
}

void fkeys_reload() {
  const KitOp op("fkeys_reload");
  if (!kit_state.keys.kept) return;
  Regs r;
  r.ax = 0;
  r.cx = pc98::key_table::kWrite;
  r.ptr = kit_state.keys.table.data();
  call_int(0xDC, r);
}

void beep_tone_set(int frequency) {
  const KitOp op("beep_tone_set", {{"frequency", int64_t{frequency}}});
  Machine& m = op.machine();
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
