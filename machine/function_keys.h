#pragma once
// The programmable key table of the MS-DOS extension (INT DCh): function keys 1-20 (f.1-f.10,
// shifted f.1-f.10) and editing keys 21-56, each with the bytes it delivers and, for function
// keys, the label the function-key line shows.
#include <array>
#include <cstdint>

namespace pc98 {

class TextMemory;

class FunctionKeys {
 public:
  static constexpr int kFunctionKeys = 20;
  static constexpr int kLastKey = 56;
  struct Key {
    std::array<uint8_t, 16> definition{};  // bytes the key delivers
    uint8_t length = 0;
    std::array<uint8_t, 6> label{};  // function keys only
  };
  std::array<Key, kLastKey + 1> keys{};  // index 1 … 56; 0 unused

  FunctionKeys();  // the definitions and labels MS-DOS sets at boot
  // The table entry of the programmable key a PC-9801 key code belongs to (numbers as in
  // machine/key_codes.h); nullptr for every other key.
  const Key* for_scan(uint8_t scan) const;
  // Draws the function-key line (labels of f.1-f.10) into a text row.
  void render_line(TextMemory& tvram, int row) const;
};

}  // namespace pc98
