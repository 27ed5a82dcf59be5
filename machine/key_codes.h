#pragma once
// PC-9801 key codes (the keyboard's scan codes as the BIOS buffers them) of the keys a host
// keyboard has, each with the character code the BIOS delivers for it; and the numbers of the
// programmable keys (1-56) of the MS-DOS key table.
//
// Shifted and CTRL function keys come with the codes the BIOS gives them: f.n + 20h shifted,
// f.n + 30h with CTRL; shifted VF keys + 70h, CTRL VF keys + 80h; CLR is HOME/CLR + 70h.
#include <cstdint>

namespace pc98::keys {

struct Key {
  uint8_t scan;
  uint8_t code;
};

inline constexpr Key kEsc{0x00, 0x1B};
inline constexpr Key kBackspace{0x0E, 0x08};
inline constexpr Key kTab{0x0F, 0x09};
inline constexpr Key kReturn{0x1C, 0x0D};
inline constexpr Key kSpace{0x34, 0x20};
inline constexpr Key kRollUp{0x36, 0x00};
inline constexpr Key kRollDown{0x37, 0x00};
inline constexpr Key kIns{0x38, 0x00};
inline constexpr Key kDel{0x39, 0x7F};
inline constexpr Key kUp{0x3A, 0x0B};
inline constexpr Key kLeft{0x3B, 0x08};
inline constexpr Key kRight{0x3C, 0x0C};
inline constexpr Key kDown{0x3D, 0x0A};
inline constexpr Key kHome{0x3E, 0x1E};  // HOME/CLR
inline constexpr Key kHelp{0x3F, 0x00};
inline constexpr Key kClr{0xAE, 0x1A};  // SHIFT + HOME/CLR
inline constexpr Key kStop{0x60, 0x00};
inline constexpr Key kCopy{0x61, 0x00};

inline constexpr uint8_t kScanF1 = 0x62;   // f.1 … f.10: 62h … 6Bh
inline constexpr uint8_t kScanVf1 = 0x52;  // VF1 … VF5: 52h … 56h

// f.n (n = 1 … 10), plain, shifted and with CTRL. Function keys deliver no character code of
// their own: MS-DOS replaces them with their definition.
constexpr Key f(int n) {
  return Key{static_cast<uint8_t>(kScanF1 + n - 1), 0x00};
}
constexpr Key shift_f(int n) {
  return Key{static_cast<uint8_t>(kScanF1 + 0x20 + n - 1), 0x00};
}
constexpr Key ctrl_f(int n) {
  return Key{static_cast<uint8_t>(kScanF1 + 0x30 + n - 1), 0x00};
}
constexpr Key vf(int n) {
  return Key{static_cast<uint8_t>(kScanVf1 + n - 1), 0x00};
}

// Ctrl-C (the C key with CTRL).
inline constexpr Key kCtrlC{0x2B, 0x03};

// The letter key of c ('a' … 'z' or 'A' … 'Z'), delivering c.
constexpr Key letter(char c) {
  constexpr uint8_t kScans[26] = {0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17,
                                  0x23, 0x24, 0x25, 0x2F, 0x2E, 0x18, 0x19, 0x10, 0x13,
                                  0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29};
  const int i = c >= 'a' ? c - 'a' : c - 'A';
  return Key{kScans[i], static_cast<uint8_t>(c)};
}

// The digit key d (0 … 9) of the main block, delivering '0' + d.
constexpr Key digit(int d) {
  return Key{static_cast<uint8_t>(d == 0 ? 0x0A : d), static_cast<uint8_t>('0' + d)};
}

// Number of the programmable key (1-56) a key code belongs to; 0 for every other key.
// 1-10 f.1-f.10, 11-20 shifted, 21-31 ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down,
// CLR, HELP, HOME; 32-36 VF1-VF5, 37-41 shifted, 42-51 CTRL f.1-f.10, 52-56 CTRL VF1-VF5.
constexpr int programmable_key_number(uint8_t scan) {
  if (scan >= kScanF1 && scan < kScanF1 + 10) return 1 + scan - kScanF1;
  if (scan >= kScanF1 + 0x20 && scan < kScanF1 + 0x2A) return 11 + scan - (kScanF1 + 0x20);
  if (scan >= kScanF1 + 0x30 && scan < kScanF1 + 0x3A) return 42 + scan - (kScanF1 + 0x30);
  if (scan >= 0x36 && scan <= 0x3D) return 21 + scan - 0x36;
  if (scan == kClr.scan) return 29;
  if (scan == kHelp.scan) return 30;
  if (scan == kHome.scan) return 31;
  if (scan >= kScanVf1 && scan < kScanVf1 + 5) return 32 + scan - kScanVf1;
  if (scan >= kScanVf1 + 0x70 && scan < kScanVf1 + 0x75) return 37 + scan - (kScanVf1 + 0x70);
  if (scan >= kScanVf1 + 0x80 && scan < kScanVf1 + 0x85) return 52 + scan - (kScanVf1 + 0x80);
  return 0;
}

}  // namespace pc98::keys
