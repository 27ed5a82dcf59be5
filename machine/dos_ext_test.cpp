/*
 * Runs INT DCh on a Machine and compares the 24-byte entries in memory with the machine's own
 * keys, in both directions. The key helpers build and compare keys field by field, and intdc fills
 * the registers for a call. Besides round trips, the tests cover refused key numbers, an overlong
 * length and the cursor.
 */
#include "machine/dos_ext.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "machine/machine.h"

namespace pc98 {
namespace {

Regs intdc(Machine& m, uint8_t cl, uint16_t ax, const void* ptr, uint16_t dx = 0) {
  Regs r;
  r.ax = ax;
  r.cx = cl;
  r.dx = dx;
  r.ptr = ptr;
  m.intdc(r);
  return r;
}

FunctionKeys::Key key_of(std::initializer_list<uint8_t> bytes, const char* label) {
  FunctionKeys::Key k;
  size_t i = 0;
  // Unchecked: the list must fit the 16 bytes of a definition.
  for (uint8_t b : bytes) k.definition[i++] = b;
  k.length = static_cast<uint8_t>(bytes.size());
  for (size_t j = 0; j < 6 && label[j]; ++j) k.label[j] = static_cast<uint8_t>(label[j]);
  return k;
}

bool same(const FunctionKeys::Key& a, const FunctionKeys::Key& b) {
  return a.length == b.length && a.definition == b.definition && a.label == b.label;
}

TEST(DosExt, AllKeysReadAndWrittenBack) {
  Machine m;
  m.fkeys.keys[1] = key_of({'d', 'i', 'r', '\r'}, "dir");
  m.fkeys.keys[56] = key_of({0x1B, 'X'}, "");
  // EEh instead of zero, so an entry the read skipped would show up after the write.
  std::vector<uint8_t> table(key_table::kAllKeysBytes, 0xEE);
  intdc(m, key_table::kRead, 0, table.data());
  const auto before = m.fkeys.keys;

  // Overwrites the whole table first; otherwise a write that did nothing would pass.
  for (int k = 1; k <= FunctionKeys::kLastKey; ++k) m.fkeys.keys[k] = key_of({0x7F}, "x");
  intdc(m, key_table::kWrite, 0, table.data());
  for (int k = 1; k <= FunctionKeys::kLastKey; ++k)
    EXPECT_TRUE(same(m.fkeys.keys[k], before[k])) << "key " << k;
}

TEST(DosExt, OneKeyAtATime) {
  Machine m;
  const auto before = m.fkeys.keys;
  std::array<uint8_t, key_table::kEntryBytes> entry{};
  key_table::encode(key_of({0x7F, 30}, ""), entry.data());
  // A single entry sits at offset 0 of the buffer whatever its key number; keys 29 and 31 below
  // would show a slip by one.
  intdc(m, key_table::kWrite, 30, entry.data());
  EXPECT_TRUE(same(m.fkeys.keys[30], key_of({0x7F, 30}, "")));
  for (int k : {1, 29, 31, 56}) EXPECT_TRUE(same(m.fkeys.keys[k], before[k])) << k;

  std::array<uint8_t, key_table::kEntryBytes> read{};
  intdc(m, key_table::kRead, 30, read.data());
  EXPECT_EQ(read, entry);
  // Key numbers beyond the table are refused.
  intdc(m, key_table::kWrite, 57, entry.data());
  // A refused read leaves the buffer alone, so it still holds key 30.
  intdc(m, key_table::kRead, 57, read.data());
  EXPECT_EQ(read, entry);
}

TEST(DosExt, AnOverlongLengthIsCut) {
  std::array<uint8_t, key_table::kEntryBytes> entry{};
  entry[0] = 200;
  EXPECT_EQ(key_table::decode(entry.data()).length, 16);
}

TEST(DosExt, SetsTheConsoleCursor) {
  Machine m;
  Regs r;
  r.cx = key_table::kConsole;
  r.ax = 0x0300;
  r.dx = 0x0C05;  // row 12, column 5
  m.intdc(r);
  EXPECT_EQ(m.console.cursor_x, 5);
  EXPECT_EQ(m.console.cursor_y, 12);
}

}  // namespace
}  // namespace pc98
