#pragma once
// Code page 932 by table, converting as the build host's iconv does (the table is made from
// it at build time, machine/font_gen/cp932_gen.cpp): for targets whose own iconv lacks code
// page 932, such as the browser's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc98::cp932 {

// A table entry that is no code point: no character, or (for a single byte) the first byte of
// a pair.
inline constexpr uint16_t kNone = 0xFFFF;
inline constexpr uint16_t kLead = 0xFFFE;
inline constexpr uint16_t kDropped = 0xFFFE;

// The pairs: a lead byte (81h-9Fh, E0h-FFh) and a trail byte from 40h to FCh.
inline constexpr int kFirstLead = 0x81;
inline constexpr int kFirstTrail = 0x40;
inline constexpr int kLastTrail = 0xFC;
inline constexpr int kTrails = kLastTrail - kFirstTrail + 1;
inline constexpr std::size_t kPairs = 63 * kTrails;
constexpr bool is_lead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}
constexpr std::size_t pair_index(uint8_t lead, uint8_t trail) {
  const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
  return static_cast<std::size_t>(row * kTrails + (trail - kFirstTrail));
}

// The code point of each single byte (or kLead, kNone) and of each pair (or kNone).
extern const uint16_t kSingle[256];
extern const uint16_t kPair[kPairs];
// A code point is written as the first code that reads as it (single bytes first, then pairs
// in code order), but for these: their code (a byte, or lead << 8 | trail), kNone, or kDropped
// for one written as nothing.
struct Exception {
  uint32_t code_point;
  uint16_t code;
};
extern const Exception kExceptions[];
extern const std::size_t kExceptionCount;

// As pc98::sjis_to_utf8 and pc98::utf8_to_sjis convert with iconv's code page 932.
std::optional<std::string> to_utf8(std::string_view sjis);
std::optional<std::string> from_utf8(std::string_view utf8);

}  // namespace pc98::cp932
