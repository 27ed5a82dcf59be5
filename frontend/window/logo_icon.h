#pragma once
// kx98's icon, for the window and the desktop: the logo's "S" of "Soft" as it lands on the
// bands, taken from the logo itself so that it always looks like what runs.
#include <cstdint>
#include <vector>

namespace kx98 {

// The letter's square as the screen shows it, before any scaling.
inline constexpr int kLogoIconSide = 32;

struct LogoIcon {
  int side = 0;
  std::vector<uint32_t> pixels;  // side x side, 0xAARRGGBB, opaque, row by row
};

// The icon scaled (nearest pixel, so that the art stays crisp) to side x side pixels, side >= 1.
// Runs the logo in virtual time up to the moment of the picture; throws Failure when the font
// is missing or side < 1.
LogoIcon logo_icon(int side);

}  // namespace kx98
