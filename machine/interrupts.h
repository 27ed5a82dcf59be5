#pragma once
// The interrupt vector table and the master interrupt controller's mask.
#include <array>
#include <cstdint>
#include <functional>

namespace pc98 {

class Interrupts {
 public:
  // Vector of the vertical-retrace interrupt (IRQ 2 of the master 8259A, based at 08h).
  static constexpr int kRetraceVector = 0x0A;
  static constexpr uint8_t kRetraceMaskBit = 0x04;
  // IMR as MS-DOS leaves it after boot: timer, keyboard and the cascaded slave open; IRQ 2
  // (vertical retrace) to IRQ 6 masked.
  static constexpr uint8_t kBootMask = 0x7C;

  Interrupts();  // the vectors and mask as after boot

  // A vector as a far address (segment << 16 | offset); the handler behind it, when the kit
  // installed one, is a host callable.
  std::array<uint32_t, 256> vectors{};
  std::array<std::function<void()>, 256> handlers{};
  uint8_t master_mask = kBootMask;  // IMR of the master 8259A; bit 2 masks IRQ 2 (vertical retrace)

  bool retrace_enabled() const { return (master_mask & kRetraceMaskBit) == 0; }
  // Far address MS-DOS and the BIOS leave in a vector at boot.
  static uint32_t boot_vector(int n);
};

}  // namespace pc98
