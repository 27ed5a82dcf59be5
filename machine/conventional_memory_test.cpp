/*
 * Checks rounding, first-fit placement, release and fragmentation through the public methods. Each
 * test builds its own small memory, sized so that a few 16 KB blocks fill it or nearly do.
 */
#include "machine/conventional_memory.h"

#include <gtest/gtest.h>

namespace pc98 {
namespace {

ConventionalMemory with_kb(uint32_t kb) {
  Config c;
  c.conventional_free_kb = kb;
  ConventionalMemory m;
  m.power_on(c);
  return m;
}

TEST(ConventionalMemory, HandsOutWholeParagraphsUntilItRunsOut) {
  ConventionalMemory m = with_kb(40);
  EXPECT_EQ(m.free_bytes(), 40u * 1024);
  const uint16_t a = m.allocate(16384);
  const uint16_t b = m.allocate(16384);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(b - a, 16384 / 16) << "blocks lie one after the other";
  // 40 KB less two 16 KB blocks is too little for a third.
  EXPECT_EQ(m.allocate(16384), 0) << "8 KB left";
  EXPECT_EQ(m.free_bytes(), 8u * 1024);
  EXPECT_NE(m.allocate(1), 0);
  EXPECT_EQ(m.free_bytes(), 8u * 1024 - 16) << "one byte costs a paragraph";
  EXPECT_EQ(m.allocate(0), 0);
}

TEST(ConventionalMemory, NoMemoryAtAll) {
  ConventionalMemory m = with_kb(0);
  EXPECT_EQ(m.allocate(16), 0);
  EXPECT_EQ(m.blocks_in_use(), 0u);
}

TEST(ConventionalMemory, ReleasedMemoryIsHandedOutAgain) {
  ConventionalMemory m = with_kb(32);
  const uint16_t a = m.allocate(16384);
  const uint16_t b = m.allocate(16384);
  ASSERT_NE(b, 0);
  // Leaves a mark that must be gone when the same segment is handed out again.
  m.block(a)[0] = 0x5A;
  EXPECT_TRUE(m.release(a));
  EXPECT_FALSE(m.release(a)) << "twice";
  EXPECT_EQ(m.block(a), nullptr);
  const uint16_t c = m.allocate(16384);
  // The second block still holds the upper 16 KB, so the hole at the start is the only room.
  EXPECT_EQ(c, a) << "first fit takes the freed hole";
  EXPECT_EQ(m.block(c)[0], 0) << "a new block starts cleared";
  EXPECT_EQ(m.blocks_in_use(), 2u);
}

TEST(ConventionalMemory, FragmentedMemoryRefusesALargerBlock) {
  ConventionalMemory m = with_kb(48);
  const uint16_t a = m.allocate(16384);
  const uint16_t b = m.allocate(16384);
  const uint16_t c = m.allocate(16384);
  ASSERT_NE(c, 0);
  // Leaves two 16 KB holes with b between them: the total would cover 32 KB, but neither gap does.
  m.release(a);
  m.release(c);
  EXPECT_EQ(m.free_bytes(), 32u * 1024);
  EXPECT_EQ(m.allocate(32768), 0) << "no 32 KB run is free";
  EXPECT_NE(b, 0);
}

}  // namespace
}  // namespace pc98
