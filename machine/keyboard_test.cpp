/*
 * Exercises the key buffer through its public calls: filling it to capacity, reading back in
 * order, wrapping round the end of the ring, and flushing.
 */
#include "machine/keyboard.h"

#include <gtest/gtest.h>

namespace pc98 {
namespace {

TEST(Keyboard, KeysComeOutInOrderAndTheSeventeenthIsLost) {
  Keyboard k;
  EXPECT_TRUE(k.empty());
  for (int i = 0; i < Keyboard::kCapacity; ++i)
    EXPECT_TRUE(k.push(0x10, static_cast<uint8_t>('a' + i)));
  EXPECT_FALSE(k.push(0x11, 'Z'));
  EXPECT_EQ(k.count(), 16);
  for (int i = 0; i < Keyboard::kCapacity; ++i) {
    EXPECT_EQ(k.peek().code, 'a' + i);
    EXPECT_EQ(k.pop().code, 'a' + i);
  }
  EXPECT_TRUE(k.empty());
}

TEST(Keyboard, OrderHoldsAcrossTheRingsEnd) {
  Keyboard k;
  // Each round moves the head on by 10, so the second starts at slot 10 and its last four keys
  // wrap into slots 0 to 3.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i)
      k.push(static_cast<uint8_t>(i), static_cast<uint8_t>(round * 10 + i));
    for (int i = 0; i < 10; ++i) {
      const Keyboard::Entry e = k.pop();
      EXPECT_EQ(e.scan, i);
      EXPECT_EQ(e.code, round * 10 + i);
    }
  }
}

TEST(Keyboard, FlushEmptiesTheBuffer) {
  Keyboard k;
  k.push(1, 'x');
  k.push(2, 'y');
  k.flush();
  EXPECT_TRUE(k.empty());
  EXPECT_EQ(k.count(), 0);
  // A push after the flush must return the new key, not the old 'x'.
  EXPECT_TRUE(k.push(3, 'z'));
  EXPECT_EQ(k.pop().code, 'z');
}

}  // namespace
}  // namespace pc98
