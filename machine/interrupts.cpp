#include "machine/interrupts.h"

namespace pc98 {

namespace {
constexpr uint32_t far(uint16_t segment, uint16_t offset) {
  return (uint32_t{segment} << 16) | offset;
}
}  // namespace

uint32_t Interrupts::boot_vector(int n) {
  const auto off = static_cast<uint16_t>(4 * n);
  // The DOS services (20h-2Fh) and DOS's handlers of the hardware interrupts live in the DOS
  // kernel; the rest are the BIOS ROM's.
  if (n >= 0x20 && n <= 0x2F) return far(0x0060, static_cast<uint16_t>(0x0400 + off));
  if (n >= 0x08 && n <= 0x17) return far(0x0060, static_cast<uint16_t>(0x0800 + off));
  return far(0xFD80, static_cast<uint16_t>(0x1000 + off));
}

Interrupts::Interrupts() {
  for (int n = 0; n < 256; ++n) vectors[n] = boot_vector(n);
}

}  // namespace pc98
