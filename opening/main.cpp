// The logo program's main routine: the set-up, the marker check, then the notice or the
// animation, and the restore.
#include <cstring>

#include "opening/launch_marker.h"
#include "opening/opening.h"
#include "opening/state.h"
#include "platform/platform.h"

namespace opening {

namespace {

// Only a first argument that is the whole marker, no more and no less, starts the animation.
bool launched_by_filer(int argc, char** argv) {
  return argc > 1 && argv[1] != nullptr && std::strcmp(argv[1], LaunchMarker) == 0;
}

void notice() {
  con_print("[Kelmo Soft Works Logo] ");
  con_print("ver1.1");
  con_print("\n");
}

}  // namespace

int opening_main(int argc, char** argv) {
  display_setup();
  if (!launched_by_filer(argc, argv)) {
    display_restore();
    notice();
    return 0;
  }
  tiles_init();
  letters_start();
  text_frame();
  art_setup();
  // art_setup gives 4-bit components; palette_apply takes the upper four bits of each byte.
  for (auto& entry : PaletteTable) {
    for (uint8_t& component : entry) component = static_cast<uint8_t>(component << 4);
  }
  PaletteTone = 0;
  palette_apply();
  page_flip();
  page_flip();
  credits();
  fade_from_white(2);
  frame_loop();
  fade_to_black(1);
  display_restore();
  return 0;
}

const kx98::Program program{"opening", &reset_state, &opening_main};

}  // namespace opening
