#pragma once
// The DefRecord: the filer's definition record, nine blocks in file order, 4076 bytes in all.
#include <array>
#include <cstddef>
#include <cstdint>

namespace definit {

constexpr int kSlots = 12;
constexpr int kExtensions = 128;
constexpr int kPairs = 8;
constexpr int kAreaBytes = 64;
constexpr int kTextsPerSlot = 9;
constexpr int kTextBytes = 24;
constexpr int kTailBytes = 128;
constexpr std::size_t kDefFileSize = 4076;

struct ExtensionEntry {
  char extension[3];  // upper case, blank-padded, no terminator
  uint8_t group;
};

struct BytePair {
  uint8_t first, second;
};

struct SignedPair {
  int8_t first, second;
};

struct DefRecord {
  ExtensionEntry ExtensionTable[kExtensions];
  uint8_t SlotBytesA[kSlots];
  BytePair PairTable[kPairs];
  uint8_t SlotAreas[kSlots][kAreaBytes];
  char SlotTexts[kSlots][kTextsPerSlot][kTextBytes];  // zero-ended Shift-JIS, zero-padded
  SignedPair SlotPairs[kSlots];
  uint8_t SlotBytesB[kSlots];
  uint8_t SlotBytesC[kSlots];
  uint8_t TailBytes[kTailBytes];
};

using DefImage = std::array<uint8_t, kDefFileSize>;

// The record holding exactly the defaults.
DefRecord default_record();

// The record's bytes in file order.
DefImage serialise_record(const DefRecord& record);

}  // namespace definit

namespace definit {
// Every block is made of bytes, so the record has no padding and is the file's size in memory.
static_assert(sizeof(DefRecord) == kDefFileSize);
}  // namespace definit
