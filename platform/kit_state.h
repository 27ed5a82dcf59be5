#pragma once
// The kit's own static state, one reset per module, all run by run_program before a program
// starts so that every run begins from the state at program start.
namespace kx98::kit {

void reset_screen_state();   // platform/screen.cpp: registered pattern numbers
void reset_palette_state();  // platform/palette.cpp: PaletteTable, PaletteTone
void reset_retrace_state();  // platform/retrace.cpp: the retrace hook and its count
void reset_setup_state();    // platform/setup.cpp: text and page snapshots, kept key table
void reset_file_state();     // platform/file_writer.cpp: the FileWriter

void reset_all();

}  // namespace kx98::kit
