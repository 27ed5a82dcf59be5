#include "platform/kit_state.h"

#include "platform/platform.h"

namespace kx98::kit {

KitState kit_state;

}  // namespace kx98::kit

// The programs see the palette as two plain variables and the output file as one object; they
// are references into the kit's state so that the one reset at program start covers them too,
// while the programs keep their spelling (PaletteTable[i][c], file_writer.create) unchanged.
uint8_t (&PaletteTable)[16][3] = kx98::kit::kit_state.palette.table;
int16_t& PaletteTone = kx98::kit::kit_state.palette.tone;
FileWriter& file_writer = kx98::kit::kit_state.file_writer;
