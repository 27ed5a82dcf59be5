#pragma once
// The PC-9801 kit: everything the programs may call. Program code includes this header and
// nothing else of the host.
//
// Units: graphics x in pixels 0-639 and y in lines 0-399 (box_fill: x in byte columns of 8
// pixels); text positions in cells, column 0-79, row 0-24; colours are palette indices 0-15;
// graphics pages are 0 and 1. Drawing goes to the page selected for drawing (port A6h).
#include <cstdint>

#include "machine/regs.h"

using pc98::Regs;

// --- screen and pages ------------------------------------------------------------------------
// 16-colour mode; page 0 shown, selected for drawing and cleared; display on; default palette
// loaded into PaletteTable at PaletteTone 100 and applied. Page 1 is left as it is.
void screen_open();
// Display off; page 0 shown, selected for drawing and cleared; 8-colour mode, default palette.
void screen_close();
// Page p (0 or 1; only bit 0 counts) shown, through port A4h.
void set_show_page(int p);
// Page p (0 or 1; only bit 0 counts) selected for drawing, through port A6h.
void set_draw_page(int p);
// The whole drawing page to colour 0.
void page_clear();
// Byte columns x1-x2 (0-79) of lines y1-y2 (0-399), ends inclusive, to colour, on the drawing
// page; clipped to the screen, nothing drawn when nothing is left.
void box_fill(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
// size = width in bytes * 256 + height in lines; planes: four planes of that size, plane 0
// first, copied. Returns the pattern number (0, 1, 2 … in order of definition), or -1 when the
// picture is empty or no memory or no number is left. Pixels of `transparent` are never drawn.
int pattern_define(uint16_t size, const uint8_t* planes, uint8_t transparent);
// Pattern n with its top-left pixel at (x, y) on the drawing page, placed linearly in page
// memory (past the right edge on the next line, past line 399 on line 0); an unregistered n
// draws nothing.
void pattern_draw(int16_t x, int16_t y, int n);

// --- palette and fades -----------------------------------------------------------------------
// These two keep the type the programs have always seen in use (PaletteTable[i][c], sizeof,
// range-for) but are references into the kit's state, so that the one reset at program start
// (kit_state.h) covers them: the default colours at tone 100.
extern uint8_t (&PaletteTable)[16][3];  // red, green, blue; the upper four bits reach the hardware
extern int16_t& PaletteTone;            // 0 black, 100 true colours, 200 white
// All 16 entries of PaletteTable to the hardware at PaletteTone, limited to 0-200 for the
// levels (the variable itself is left as it is).
void palette_apply();
// One retrace wait, then PaletteTone from 100 down in steps of 6, each applied and held n
// retraces, and 0 applied last; leaves PaletteTone 0.
void fade_to_black(int n);
// The same from 200 (white) down to 100, the true colours; leaves PaletteTone 100.
void fade_from_white(int n);

// --- retrace ---------------------------------------------------------------------------------
// Returns at the start of the next vertical retrace; with retrace_hook in place, when the
// retrace count has changed.
void retrace_wait();

// --- text layer ------------------------------------------------------------------------------
// Cells are linear in text memory (column 80 is the next row's column 0); cells outside it are
// skipped. Texts are zero-ended Shift-JIS: a double-byte character takes two cells.
// The attribute of every cell of the inclusive rectangle x1-x2, y1-y2.
void text_fill_attr(int x1, int y1, int x2, int y2, uint8_t attribute);
// s written rightwards from cell (x, y), attributes untouched; nullptr writes nothing.
void text_write(int x, int y, const char* s);
// The same, and the attribute of exactly the cells written.
void text_write_attr(int x, int y, const char* s, uint8_t attribute);

// --- keyboard and console --------------------------------------------------------------------
// -1 when no key is waiting; else takes one key and returns its code. A key programmed as 7Fh
// and its number (fkeys_program) gives 7F00h | number; any other definition its first byte;
// keys defined as nothing are skipped.
int key_poll();
// s through MS-DOS character output (INT 21h function 02h), each LF as CR LF; nullptr prints
// nothing.
void con_print(const char* s);

// --- direct hardware and services ------------------------------------------------------------
// The byte to the I/O port.
void port_out(uint16_t port, uint8_t value);
// BIOS display service (INT 18h): registers in, results back in r.
void int18(Regs& r);
// MS-DOS (INT 21h): registers in, results back in r; does not return when the call ends the
// program (function 4Ch, or Ctrl-C with MS-DOS's own handler).
void int21(Regs& r);

// --- display set-up and restore ---------------------------------------------------------------
// Ctrl-C no longer ends the program: the Ctrl-C vector (INT 23h, set through MS-DOS) points at a
// handler that returns at once; MS-DOS puts the vector back when the program ends.
void break_ignore();
// Bit 5 (20h) of the BIOS work byte at 0000:0500 set; the other bits untouched.
void bios_flag_mark();
// Bit 5 of 0000:0500 cleared, whatever it was; the other bits untouched.
void bios_flag_unmark();
// Keeps text memory (16,384 bytes), the function-key line state and the cursor position: in
// EMS when a driver gives the memory, else, when fallback is not 0, in 16 KB of conventional
// memory; with fallback 0 EMS only. Nothing when a snapshot is kept already or no memory is had.
void text_layer_save(int fallback);
// With a text snapshot: function-key line as kept, cursor shown at its kept position, text
// memory back, snapshot freed. Without one: nothing.
void text_layer_reload();
// Keeps the four planes of the pages in mask (bit 0 page 0, bit 1 page 1, other bits ignored)
// in EMS, 128 KB a page. Nothing when mask is 0, a page snapshot is kept already, or EMS is
// absent or cannot give all of it; the drawing page is then left as it was. Once it has copied
// pages it leaves page 0 selected for drawing (even when a copy failed and nothing is kept).
void pages_save(int mask);
// With a page snapshot: the kept pages get their planes back, page 0 is left selected for
// drawing, the snapshot is freed. Without one: nothing, the drawing page untouched.
void pages_reload();
// Retrace count to 0; when not in place yet, a handler on the retrace interrupt (IRQ 2,
// INT 0Ah) that counts retraces, the earlier vector and IRQ 2 mask bit kept, IRQ 2 unmasked.
void retrace_hook();
// When hooked: the earlier vector, handler and IRQ 2 mask bit back. Otherwise nothing.
void retrace_unhook();
// Console escape ESC "[>1h": the function-key line disappears.
void fkey_line_hide();
// Console escape ESC "[>1l": the function-key line is shown.
void fkey_line_show();
// INT 18h function 12h: the text cursor hidden.
void cursor_off();
// INT 18h function 11h: the text cursor shown.
void cursor_on();
// Console escape ESC "[2J": every text cell blank.
void console_clear();
// Keeps all programmable key definitions (through INT DCh), then makes every function key
// (1-20, labels blank) and editing key (21-56) deliver 7Fh and its key number.
void fkeys_program();
// The definitions fkeys_program kept written back; nothing when none were kept.
void fkeys_reload();
// MS-DOS function 0Ch with AL = 0: keys typed ahead are dropped.
void key_flush();
// Beeper frequency in Hz: the nearest count of the timer's 2,457,600 Hz clock, limited to
// 1-65,536 (38 Hz is the lowest); 0 or less changes nothing. Does not switch the beeper on.
void beep_tone_set(int frequency);
