#pragma once
// The interrupt vector table and the master interrupt controller's mask.
#include <array>
#include <cstdint>
#include <functional>

namespace pc98 {

class Interrupts {
 public:
  // A vector as a far address (segment << 16 | offset); the handler behind it, when the kit
  // installed one, is a host callable.
  std::array<uint32_t, 256> vectors{};
  std::array<std::function<void()>, 256> handlers{};
  uint8_t master_mask = 0;  // IMR of the master 8259A; bit 2 masks IRQ 2 (vertical retrace)
};

}  // namespace pc98
