// INT 18h, the BIOS display service: the CRT-mode, cursor and text-fill functions, and the
// text-mode extensions of the machine's profile.
#include "machine/bios_display.h"

#include "machine/machine.h"

namespace pc98 {

void CrtBios::power_on(const Config& config) {
  mode = config.text_lines == 20 ? kMode20Lines : 0;
  ext_lines = config.text_lines;
}

namespace {

bool acceptable_lines(int n) {
  return n >= CrtBios::kMinLines && n <= CrtBios::kMaxLines;
}

}  // namespace

void Machine::int18(Regs& r) {
  catch_up();
  const TextExtension ext = config_.text_ext;
  const bool c0a3_call = ext == TextExtension::c0a3 && r.bx == CrtBios::kC0a3Key;

  // 5454h extension: AH = 18h with BX = 5454h; AL = 0 probes, 1 reads, n sets n lines.
  if (r.ah() == 0x18) {
    if (ext != TextExtension::ext5454 || r.bx != CrtBios::k5454Key) return;
    if (r.al() == 0x00) {
      r.ax = CrtBios::k5454Key;
    } else if (r.al() == 0x01) {
      r.set_al(static_cast<uint8_t>(console.lines));
    } else if (acceptable_lines(r.al())) {
      console.lines = r.al();
    }
    return;
  }
  // C0A3h extension: AX = FF03h; BL = 0 reads the line-count register (AL = lines - 1),
  // BL = n sets it. The count takes effect with INT 18h 0Ah, AL bit 7, BX = C0A3h.
  if (r.ax == 0xFF03) {
    if (ext != TextExtension::c0a3) return;
    if (r.bl() == 0) {
      r.set_al(static_cast<uint8_t>(crt.ext_lines - 1));
    } else if (acceptable_lines(r.bl())) {
      crt.ext_lines = r.bl();
    }
    return;
  }

  switch (r.ah()) {
    case 0x0A: {  // set CRT mode
      uint8_t mode = r.al();
      if (c0a3_call && (mode & CrtBios::kModeExtLines)) {
        console.lines = crt.ext_lines;
      } else {
        mode &= static_cast<uint8_t>(~CrtBios::kModeExtLines);
        console.lines = (mode & CrtBios::kMode20Lines) ? 20 : 25;
      }
      crt.mode = static_cast<uint8_t>(mode & ~CrtBios::kModeExtPresent);
      return;
    }
    case 0x0B: {  // read CRT mode
      uint8_t mode = static_cast<uint8_t>(crt.mode & ~CrtBios::kMode20Lines);
      if (console.lines == 20) mode |= CrtBios::kMode20Lines;
      if (c0a3_call) mode |= CrtBios::kModeExtPresent;
      r.set_al(mode);
      return;
    }
    case 0x11:
      console.cursor_visible = true;
      return;
    case 0x12:
      console.cursor_visible = false;
      return;
    case 0x16:  // every cell of text memory: character DL, attribute DH
      for (int off = 0; off < TextMemory::kAttrOffset; off += 2) {
        tvram.bytes[static_cast<size_t>(off)] = r.dl();
        tvram.bytes[static_cast<size_t>(off + 1)] = 0;
        tvram.bytes[static_cast<size_t>(TextMemory::kAttrOffset + off)] = r.dh();
        tvram.bytes[static_cast<size_t>(TextMemory::kAttrOffset + off + 1)] = 0;
      }
      return;
    default:
      return;
  }
}

}  // namespace pc98
