#pragma once
// The keyboard buffer of the BIOS: 16 key entries, each a key code and the character code it
// delivers.
#include <cstdint>

namespace pc98 {

class Keyboard {
 public:
  static constexpr int kCapacity = 16;
};

}  // namespace pc98
