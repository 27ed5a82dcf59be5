#pragma once
// The machine's screen as a PNG, enlarged by a whole number: a palette PNG of the colours it
// shows (the machine shows at most 16 at a time), so that the encoder has a few bits a pixel to
// compress rather than 24. It is written from the screen's colour numbers: no screen of colours
// is made for it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/screen.h"

namespace kx98 {

class ScreenPng {
 public:
  // Writes the screen, each pixel a scale x scale block, into out (name: for messages). False
  // with *error ("cannot write NAME: reason") when it fails.
  bool write(const pc98::IndexedScreen& screen, int scale, std::FILE* out, const std::string& name,
             std::string* error);

 private:
  // Kept from one screen to the next, as a recording writes many.
  std::vector<uint8_t> big_indices_;
  std::vector<uint32_t> palette_;
  std::array<uint8_t, pc98::IndexedScreen::kColours> map_{};
};

}  // namespace kx98
