#pragma once
// The beeper: switched through the system port's port C bit 3 (port 37h bit-set/reset
// commands: 06h sounds, 07h silences) and tuned through counter 1 of the interval timer
// (ports 3FDBh, 3FDFh).
#include <cstdint>

namespace pc98 {

class Beeper {
 public:
  static constexpr uint32_t kTimerClockHz = 2457600;  // 8253 input clock of the 5/10 MHz models
  static constexpr uint16_t kSystemPortControl = 0x37, kCounter1 = 0x3FDB, kTimerControl = 0x3FDF;

  void port_write(uint16_t port, uint8_t value);
  bool sounding() const;
  int frequency_hz() const;

  // Counter 1's reload value as the timer counts it (0 stands for 65,536).
  uint32_t count() const { return count_ == 0 ? 0x10000u : count_; }

 private:
  uint8_t port_c_ = 0x08;  // bit 3 set: beeper off
  uint16_t count_ = 1229;  // about 2 kHz, as the BIOS leaves it
  uint8_t access_ = 3;     // counter 1 read/write mode: 1 low byte, 2 high byte, 3 low then high
  bool high_next_ = false;
};

}  // namespace pc98
