#pragma once
// The beeper: switched through the system port's port C bit 3 (port 37h bit-set/reset
// commands: 06h sounds, 07h silences) and tuned through counter 1 of the interval timer
// (ports 3FDBh, 3FDFh).
#include <cstdint>

namespace pc98 {

class Beeper {
 public:
  void port_write(uint16_t port, uint8_t value);
  bool sounding() const;
  int frequency_hz() const;
};

}  // namespace pc98
