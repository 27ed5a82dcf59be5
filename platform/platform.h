#pragma once
// The PC-9801 kit: everything the programs may call. Program code includes this header and
// nothing else of the host.
#include <cstdint>

#include "machine/regs.h"

using pc98::Regs;

// --- screen and pages ------------------------------------------------------------------------
void screen_open();
void screen_close();
void set_show_page(int p);  // port A4h
void set_draw_page(int p);  // port A6h
void page_clear();
void box_fill(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
// size = width in bytes * 256 + height in lines; planes: four planes of that size, plane 0
// first. Returns the pattern number (0, 1, 2 … in order of definition), or -1 when no memory
// or no number is left.
int pattern_define(uint16_t size, const uint8_t* planes, uint8_t transparent);
void pattern_draw(int16_t x, int16_t y, int n);

// --- palette and fades -----------------------------------------------------------------------
extern uint8_t PaletteTable[16][3];  // red, green, blue; the upper four bits reach the hardware
extern int16_t PaletteTone;          // 0 black, 100 true colours, 200 white
void palette_apply();
void fade_to_black(int n);
void fade_from_white(int n);

// --- retrace ---------------------------------------------------------------------------------
void retrace_wait();

// --- text layer ------------------------------------------------------------------------------
void text_fill_attr(int x1, int y1, int x2, int y2, uint8_t attribute);
void text_write(int x, int y, const char* s);
void text_write_attr(int x, int y, const char* s, uint8_t attribute);

// --- keyboard and console --------------------------------------------------------------------
int key_poll();
void con_print(const char* s);

// --- direct hardware and services ------------------------------------------------------------
void port_out(uint16_t port, uint8_t value);
void int18(Regs& r);  // BIOS display service
void int21(Regs& r);  // MS-DOS

// --- display set-up and restore ---------------------------------------------------------------
void break_ignore();
void bios_flag_mark();
void bios_flag_unmark();
void text_layer_save(int fallback);
void text_layer_reload();
void pages_save(int mask);
void pages_reload();
void retrace_hook();
void retrace_unhook();
void fkey_line_hide();
void fkey_line_show();
void cursor_off();
void cursor_on();
void console_clear();
void fkeys_program();
void fkeys_reload();
void key_flush();
void beep_tone_set(int frequency);
