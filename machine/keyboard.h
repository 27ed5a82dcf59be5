#pragma once
// The keyboard buffer of the BIOS: 16 key entries, each a PC-9801 key code and the character
// code it delivers. Keys that arrive while it is full are lost, as on the machine.
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc98 {

class Keyboard {
 public:
  static constexpr int kCapacity = 16;
  struct Entry {
    uint8_t scan = 0;  // PC-9801 key code
    uint8_t code = 0;  // character code
  };

  bool push(uint8_t scan, uint8_t code);  // false when full (the key is lost)
  bool empty() const;
  int count() const;
  Entry peek() const;  // requires !empty()
  Entry pop();         // requires !empty()
  void flush();

 private:
  std::array<Entry, kCapacity> ring_{};
  int head_ = 0;  // oldest entry
  int count_ = 0;
};

}  // namespace pc98
