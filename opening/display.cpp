// Taking the machine over for the run and giving it back: each set-up step has its undoing in
// the restore, which runs in the opposite order.
#include "opening/opening.h"
#include "platform/platform.h"

namespace opening {

namespace {

constexpr uint16_t kDrawPagePort = 0xA6;
constexpr uint16_t kSystemPortControl = 0x37;
constexpr uint8_t kBeeperOff = 0x07;  // set bit 3 of port C
constexpr int kBeepFrequency = 2000;

// Both pages to colour 0, `last` left selected for drawing.
void clear_pages(int first, int last) {
  port_out(kDrawPagePort, static_cast<uint8_t>(first));
  page_clear();
  port_out(kDrawPagePort, static_cast<uint8_t>(last));
  page_clear();
}

}  // namespace

void display_setup() {
  break_ignore();
  bios_flag_mark();
  text_layer_save(1);
  pages_save(3);
  screen_open();
  clear_pages(1, 0);
  retrace_hook();
  line_mode_save();
  fkey_line_hide();
  cursor_off();
  console_clear();
  fkeys_program();
}

void display_restore() {
  fkeys_reload();
  console_clear();
  key_flush();
  clear_pages(0, 1);
  screen_close();
  pages_reload();
  retrace_unhook();
  port_out(kSystemPortControl, kBeeperOff);
  beep_tone_set(kBeepFrequency);
  fkey_line_show();
  cursor_on();
  line_mode_reload();
  text_layer_reload();
  bios_flag_unmark();
}

}  // namespace opening
