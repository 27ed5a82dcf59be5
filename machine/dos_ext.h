#pragma once
// The key table as INT DCh hands it over (CL = 0Ch reads, CL = 0Dh writes, with DS:DX at
// Regs::ptr): AX = 0 for all 56 keys, AX = k (1 to 56) for key k alone. One entry per key,
// key 1 first: the definition's length, its 16 bytes, the 6-byte label, one reserved byte.
//
// Cursor: CL = 10h, AH = 03h puts the console cursor at column DL, row DH.
#include <cstddef>
#include <cstdint>

#include "machine/function_keys.h"

namespace pc98::key_table {

inline constexpr int kEntryBytes = 24;
inline constexpr int kAllKeysBytes = FunctionKeys::kLastKey * kEntryBytes;
inline constexpr uint8_t kRead = 0x0C, kWrite = 0x0D, kConsole = 0x10;

inline constexpr size_t entry_offset(int key) {
  return static_cast<size_t>(key - 1) * kEntryBytes;
}
void encode(const FunctionKeys::Key& key, uint8_t* entry);
// A length above 16 is taken as 16.
FunctionKeys::Key decode(const uint8_t* entry);

}  // namespace pc98::key_table
