#include "platform/kit_state.h"

namespace kx98::kit {

void reset_all() {
  reset_screen_state();
  reset_palette_state();
  reset_retrace_state();
  reset_setup_state();
  reset_file_state();
}

}  // namespace kx98::kit
