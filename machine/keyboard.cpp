/*
 * Holds keys in a ring described by the oldest entry's index and a count, so a full ring and an
 * empty one stay distinct even though their head and tail positions coincide. Removal advances the
 * head; insertion leaves it alone.
 */
#include "machine/keyboard.h"

namespace pc98 {

bool Keyboard::push(uint8_t scan, uint8_t code) {
  if (count_ == kCapacity) return false;
  ring_[static_cast<std::size_t>((head_ + count_) % kCapacity)] = Entry{scan, code};
  ++count_;
  return true;
}

bool Keyboard::empty() const {
  return count_ == 0;
}

int Keyboard::count() const {
  return count_;
}

// An empty buffer reads as a zero entry rather than stale data.
Keyboard::Entry Keyboard::peek() const {
  return count_ == 0 ? Entry{} : ring_[static_cast<std::size_t>(head_)];
}

Keyboard::Entry Keyboard::pop() {
  if (count_ == 0) return Entry{};
  const Entry e = ring_[static_cast<std::size_t>(head_)];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return e;
}

// Old entries stay in the ring, but a count of 0 makes them unreachable.
void Keyboard::flush() {
  head_ = 0;
  count_ = 0;
}

}  // namespace pc98
