#include "frontend/logo_icon.h"

#include <stdexcept>

#include "frontend/failure.h"
#include "frontend/session.h"
#include "frontend/text_font.h"
#include "machine/screen_tracker.h"

namespace kx98 {
namespace {

// 2.9 s into the run the "S" has just come down, clear of its neighbours and with its
// sparks under it; this square holds exactly the letter.
constexpr uint64_t kPictureNs = 2'900'000'000;
constexpr int kLeft = 317, kTop = 195;

pc98::Screen logo_at_picture_time() {
  const pc98::Font& font = require_font();
  // The run stops just past the picture (the machine-time limit), not at the logo's end: the
  // window computes the icon while it opens.
  MachineOptions options;
  options.max_machine_ns = kPictureNs + 1;
  Session session(options, pc98::ClockMode::virtual_time, filer_launch(), nullptr);
  pc98::Machine& m = session.machine();
  pc98::ScreenTracker tracker(font);
  tracker.observe(m);
  m.set_retrace_listener([&](pc98::Machine& machine) {
    if (machine.now_ns() <= kPictureNs) tracker.observe(machine);
  });
  try {
    session.run();
  } catch (const Failure&) {
    // The limit reached, as meant.
  }
  m.set_retrace_listener(nullptr);
  tracker.compose();
  return tracker.screen();
}

}  // namespace

LogoIcon logo_icon(int side) {
  if (side < 1) throw std::invalid_argument("logo_icon: side < 1");
  const pc98::Screen screen = logo_at_picture_time();
  LogoIcon icon;
  icon.side = side;
  icon.pixels.resize(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int sx = kLeft + x * kLogoIconSide / side, sy = kTop + y * kLogoIconSide / side;
      icon.pixels[static_cast<size_t>(y) * side + x] = 0xff000000u | screen.at(sx, sy);
    }
  return icon;
}

}  // namespace kx98
