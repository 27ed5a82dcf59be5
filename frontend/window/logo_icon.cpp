#include "frontend/window/logo_icon.h"

#include <string>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/session.h"
#include "frontend/app/text_font.h"
#include "machine/machine.h"
#include "machine/screen.h"

namespace kx98 {
namespace {

// 2.9 s into the run the "S" has just come down, clear of its neighbours and with its
// sparks under it; this square holds exactly the letter.
constexpr uint64_t kPictureNs = 2'900'000'000;
constexpr int kLeft = 317, kTop = 195;

// The text cells around the square, which is what is composed.
constexpr pc98::ScreenRect kCells{kLeft / 8 * 8, kTop / 16 * 16,
                                  (kLeft + kLogoIconSide + 7) / 8 * 8 - 1,
                                  (kTop + kLogoIconSide + 15) / 16 * 16 - 1};

// The square as the screen shows it at the last retrace before the picture's moment, row by
// row.
std::vector<uint32_t> logo_at_picture_time() {
  const pc98::Font& font = require_font();
  // The run stops just past the picture (the machine-time limit), not at the logo's end: the
  // window computes the icon while it opens.
  MachineOptions options;
  options.max_machine_ns = kPictureNs + 1;
  Session session(options, pc98::ClockMode::virtual_time, filer_launch(), nullptr);
  pc98::Machine& m = session.machine();
  // Only the cells around the square are composed, at every retrace up to the moment: the
  // last one is the picture.
  std::vector<uint32_t> lines(static_cast<size_t>(pc98::Screen::kWidth) * kCells.height());
  const auto take = [&](const pc98::Machine& machine) {
    compose_sources_lines(pc98::ScreenSources{machine.gfx, machine.palette, machine.tvram,
                                              machine.console, machine.vsync_count()},
                          font, kCells, lines.data());
  };
  take(m);
  m.set_retrace_listener([&](pc98::Machine& machine) {
    if (machine.now_ns() <= kPictureNs) take(machine);
  });
  try {
    session.run();
  } catch (const Failure&) {
    // The limit reached, as meant.
  }
  m.set_retrace_listener(nullptr);
  std::vector<uint32_t> square(static_cast<size_t>(kLogoIconSide) * kLogoIconSide);
  for (int y = 0; y < kLogoIconSide; ++y)
    for (int x = 0; x < kLogoIconSide; ++x)
      square[static_cast<size_t>(y) * kLogoIconSide + x] =
          lines[static_cast<size_t>(kTop + y - kCells.y0) * pc98::Screen::kWidth + kLeft + x];
  return square;
}

}  // namespace

LogoIcon logo_icon(int side) {
  if (side < 1)
    throw Failure{kRuntimeStatus, trf("no icon of side {0}: the side is at least 1 pixel", side)};
  const std::vector<uint32_t> square = logo_at_picture_time();
  LogoIcon icon;
  icon.side = side;
  icon.pixels.resize(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int sx = x * kLogoIconSide / side, sy = y * kLogoIconSide / side;
      icon.pixels[static_cast<size_t>(y) * side + x] =
          0xff000000u | square[static_cast<size_t>(sy) * kLogoIconSide + sx];
    }
  return icon;
}

}  // namespace kx98
