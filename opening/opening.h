#pragma once
// The logo program's steps, as the main routine calls them.
#include <cstdint>

#include "platform/program.h"

namespace opening {

// Main routine and program entry (main.cpp).
int opening_main(int argc, char** argv);
extern const kx98::Program program;

// Display set-up and restore (display.cpp); line modes (line_mode.cpp).
void display_setup();
void display_restore();
void line_mode_save();
void line_mode_reload();

// Tile page renderer (tiles.cpp).
void tiles_init();
void sprite_put(int16_t x, int16_t y, int pattern);
void page_flip();

// Palette art and the PatternBank (art.cpp, pattern_bank.cpp).
void art_setup();
extern const uint8_t PatternBank[16 * 512];

// Letter drop animation (letters.cpp): the start values (spark lives, then letters) and the loop.
void letters_start();
void frame_loop();

// Frame pacing (pacing.cpp).
void clock_read();
void frame_pace();

// Text frame and credits (credits.cpp).
void text_frame();
void credits();

}  // namespace opening
