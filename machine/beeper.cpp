#include "machine/beeper.h"

namespace pc98 {

void Beeper::port_write(uint16_t port, uint8_t value) {
  switch (port) {
    case kSystemPortControl:
      // Bit 7 clear: set or reset the port C bit numbered by bits 3-1. A mode word (bit 7 set)
      // only reconfigures the 8255's ports and leaves port C as it is.
      if ((value & 0x80) == 0) {
        const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
        port_c_ = (value & 1) ? static_cast<uint8_t>(port_c_ | bit)
                              : static_cast<uint8_t>(port_c_ & ~bit);
      }
      return;
    case kTimerControl:
      // Control words for counters 0 and 2 belong to the system timer and the serial clock.
      if ((value >> 6) == 1) {
        const uint8_t access = (value >> 4) & 3;
        if (access != 0) {  // 0 latches the count for reading and changes nothing
          access_ = access;
          high_next_ = false;
        }
      }
      return;
    case kCounter1:
      switch (access_) {
        case 1:
          count_ = value;
          return;
        case 2:
          count_ = static_cast<uint16_t>(value << 8);
          return;
        default:
          count_ = high_next_ ? static_cast<uint16_t>((count_ & 0x00FF) | (value << 8))
                              : static_cast<uint16_t>((count_ & 0xFF00) | value);
          high_next_ = !high_next_;
          return;
      }
    default:
      return;
  }
}

bool Beeper::sounding() const {
  return (port_c_ & 0x08) == 0;
}

int Beeper::frequency_hz() const {
  return static_cast<int>((kTimerClockHz + count() / 2) / count());
}

}  // namespace pc98
